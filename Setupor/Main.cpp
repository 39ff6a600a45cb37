// The application object: MFC's wWinMain runs its InitInstance.
#include "SetuporApp.h"

CSetupor theApp;
