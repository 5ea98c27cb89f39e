// Names that the service provider and its installer fix.
#pragma once

namespace core {

// Exists while the service provider runs.
inline constexpr char kPresenceEventName[] = "EVENT__TAVMOR_ACPI_SERVICE_PROVIDER_0228943447#3835";
// Exists once the service provider's data are ready.
inline constexpr char kDataReadyMutexName[] = "TAVMOR_ACPI_SERVICE_PROVIDER_VIGIL_DATA_READY";

// HKEY_LOCAL_MACHINE key and value naming the service provider's executable.
inline constexpr char kServiceRegistryKey[] = "SOFTWARE\\Tavmor\\PYLIX";
inline constexpr char kExePathValue[] = "EXEPATH";

inline constexpr wchar_t kServiceProgId[] = L"Orbel.TavmorAcpiData";

inline constexpr char kStartErrorText[] = "Load Service Provider Error!!";
inline constexpr char kStartErrorCaption[] = "SP DLL report";

// The library's own: held while one caller starts the service provider, so
// that callers racing to start it start it once.
inline constexpr char kStartLockName[] = "PYLIX_SERVICE_PROVIDER_START_LOCK";
// The library's own: exists while a service provider process that a caller
// started lives, until the process ends (the process holds it), so that later
// callers wait for that start instead of making another.
inline constexpr char kStartMarkerName[] = "PYLIX_SERVICE_PROVIDER_STARTING";

}  // namespace core
