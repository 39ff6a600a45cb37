// Export marker of the platform library: every API it implements is visible,
// everything else stays hidden.
#pragma once

#define WINBASEAPI __attribute__((visibility("default")))
#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE
#define STDAPI extern "C" WINBASEAPI HRESULT

// A module marks what it exports as on Windows, __declspec(dllexport); its
// version script then keeps exactly those names.
#define __declspec(attribute) TAVRA_DECLSPEC_##attribute
#define TAVRA_DECLSPEC_dllexport __attribute__((visibility("default")))
#define TAVRA_DECLSPEC_dllimport
