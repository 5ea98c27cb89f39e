// The export table: ordinal, name and argument bytes of every export. The
// build makes the .def from these lines and rejects a duplicate ordinal or
// name; each entry is tied to its stdcall symbol, so a prototype whose
// argument bytes differ fails the link.
//
// PYLIX_EXPORT(ordinal, name, argument bytes)
PYLIX_EXPORT(1, SPAPI_BREEZE_GetData, 8)
PYLIX_EXPORT(2, SPAPI_BREEZE_SetData, 12)
