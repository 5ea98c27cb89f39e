// Names that the service provider and its installer fix, shared by the
// library, the simulator, the tests' fake, the tests, the benchmarks and the
// tools.
#pragma once

namespace provider {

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

}  // namespace provider
