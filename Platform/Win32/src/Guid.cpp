/*
 * Defines the GUID_NULL constant, value-initialized to all zero bytes.
 */
#include <guiddef.h>

const GUID GUID_NULL = {};
