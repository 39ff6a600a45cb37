// Export marker of the platform library: every API it implements is visible,
// everything else stays hidden.
#pragma once

#define WINBASEAPI __attribute__((visibility("default")))
#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE
#define STDAPI extern "C" WINBASEAPI HRESULT
