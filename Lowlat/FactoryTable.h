// The classes a driver module serves: each build links one table (Lowlat's
// names "VantorASIO" with the package GUID, Hostlat's "OrbiCadenz" with its
// own class id).
#pragma once

#include <windows.h>

class CUnknown;

// Creates the object for an outer unknown (or null); stores a failure in *hr
// and may then still return an object, which the factory destroys.
typedef CUnknown *(*ObjectCreator)(IUnknown *outer, HRESULT *hr);
// Called with TRUE when the module loads and FALSE when it unloads.
typedef void (*LoadRoutine)(BOOL loading);

struct FactoryTableEntry {
  const WCHAR *className;
  const CLSID *classId;
  ObjectCreator creator;
  LoadRoutine loadRoutine;  // or null
};

extern const FactoryTableEntry kFactoryTable[];
extern const int kFactoryTableCount;
