// Finding the service provider's process by its image's file name: the
// earliest started of those running, whatever the folder or the case; none
// for a name that no process has.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tools/exporter/provider_process.h"

namespace {

uint64_t OwnCreationTime() {
  FILETIME created{}, exited{}, kernel{}, user{};
  EXPECT_TRUE(::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user));
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

TEST(ProviderProcess, IsTheEarliestProcessOfTheImagesFileName) {
  char own[MAX_PATH] = {};
  ASSERT_NE(::GetModuleFileNameA(nullptr, own, MAX_PATH), 0u);
  const std::string path(own);
  const std::string name = path.substr(path.find_last_of("\\/") + 1);
  // Other copies of this test program may run beside it: the earliest is found.
  const exporter::ProviderProcess found = exporter::FindProcessOfImage(path);
  ASSERT_NE(found.id, 0u) << path;
  EXPECT_TRUE(found.present);
  EXPECT_NE(found.created, 0u);
  EXPECT_LE(found.created, OwnCreationTime());
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
  for (const std::string& other : {name, "D:/elsewhere/" + upper, "C:\\x\\" + name}) {
    SCOPED_TRACE(other);
    const exporter::ProviderProcess same = exporter::FindProcessOfImage(other);
    EXPECT_NE(same.id, 0u);
    EXPECT_LE(same.created, OwnCreationTime());
  }
  EXPECT_EQ(exporter::FindProcessOfImage("C:\\nowhere\\no_such_provider_9.exe").id, 0u);
  EXPECT_EQ(exporter::FindProcessOfImage("C:\\folder\\").id, 0u);
}

}  // namespace
