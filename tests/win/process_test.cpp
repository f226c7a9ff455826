// The process backend: version, environment and the process heap.
#include "base/sys/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "base/memory.h"

namespace tev::sys {
namespace {

TEST(WinProcessTest, NtMajorVersion) {
  int version = GetNtMajorVersion();
  EXPECT_GT(version, 0);
  // A second call must return the same value as the first.
  EXPECT_EQ(GetNtMajorVersion(), version);
}

TEST(WinProcessTest, SetEnvironmentValue) {
  const char* name = "TEV_WIN_TEST_VALUE";
  char value[64];
  // A value with a space and backslashes must come back unchanged from the system's own getter.
  ASSERT_TRUE(SetEnvironmentValue(name, "C:\\first path\\a.exe"));
  ASSERT_GT(GetEnvironmentVariableA(name, value, sizeof value), 0u);
  EXPECT_STREQ(value, "C:\\first path\\a.exe");
  ASSERT_TRUE(SetEnvironmentValue(name, "second"));
  char expanded[64];
  // Expanding through the system shows that the second value replaced the first in the environment
  // the system itself reads.
  ASSERT_GT(ExpandEnvironmentStringsA("[%TEV_WIN_TEST_VALUE%]", expanded, sizeof expanded), 0u);
  EXPECT_STREQ(expanded, "[second]");
  // Removes the variable so later tests find the environment as before.
  SetEnvironmentVariableA(name, nullptr);
}

TEST(WinProcessTest, HeapReallocationKeepsContents) {
  // MemRealloc on null is expected to allocate, and growing to 100,000 bytes must keep the first
  // 16 bytes.
  auto* block = static_cast<char*>(MemRealloc(nullptr, 16));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "0123456789abcdef", 16);
  block = static_cast<char*>(MemRealloc(block, 100000));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, "0123456789abcdef", 16), 0);
  MemFree(block);
  // Freeing null must be accepted.
  MemFree(nullptr);
}

}  // namespace
}  // namespace tev::sys
