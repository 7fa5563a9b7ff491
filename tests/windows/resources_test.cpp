// The executable's resources: the version record and the application manifest, compiled
// with windres from packaging/windows into this test program exactly as into tamsel.exe.
#include <string>

#include "windows/check.h"

// Checks the version record and the manifest built into the running program. The first case reads
// the record from the executable's file, at the path Windows gives for this process; the second
// finds the manifest in the loaded module and searches its text for the settings the program
// relies on.
TEST_CASE(resources_version_record_reads_0_2_0_0) {
  std::wstring self(MAX_PATH * 4, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(self.c_str(), &ignored);
  REQUIRE(size > 0);
  std::string block(size, '\0');
  REQUIRE(GetFileVersionInfoW(self.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  // info points into block, not at a copy, so block has to outlive the checks below. Each DWORD
  // holds two 16-bit numbers, the higher first: 0x00000002 is 0 and 2.
  REQUIRE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &len));
  CHECK_EQ(info->dwFileVersionMS, static_cast<DWORD>(0x00000002));  // 0.2
  CHECK_EQ(info->dwFileVersionLS, static_cast<DWORD>(0));           // .0.0
  CHECK_EQ(info->dwProductVersionMS, static_cast<DWORD>(0x00000002));
  CHECK_EQ(info->dwProductVersionLS, static_cast<DWORD>(0));
}

TEST_CASE(resources_manifest_asks_for_per_monitor_v2_as_invoker_and_common_controls_6) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  REQUIRE(r != nullptr);
  HGLOBAL g = LoadResource(nullptr, r);
  REQUIRE(g != nullptr);
  std::string xml(static_cast<const char*>(LockResource(g)), SizeofResource(nullptr, r));
  for (const char* want : {"PerMonitorV2", "<dpiAware", ">true</dpiAware>", "level=\"asInvoker\"",
                           "Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\""})
    CHECK(xml.find(want) != std::string::npos);
}
