#include "RegIniFile.h"
#include "SettingsStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writers on the process's store and on stores of their own, all on one file,
// with a reader alongside: every value written ends up in the file.
TEST(SettingsThreads, ConcurrentWritersAllKeepTheirValues) {
  std::string pattern = (fs::temp_directory_path() / "tavmir-settings-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern, file = dir / "registry";
  const char* old = std::getenv("TAVMIR_REGISTRY_FILE");
  const std::string saved = old ? old : "";
  ::setenv("TAVMIR_REGISTRY_FILE", file.c_str(), 1);

  constexpr int Threads = 4, Writes = 25;
  const TSettingsPath key = {"Software", "Threads"};
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      TSettingsStore own(file);
      for (int i = 0; i < Writes; ++i) {
        const std::string name = std::to_string(t) + "_" + std::to_string(i);
        if (t % 2 == 0) {
          TQuickRegIniFile reg("Software");
          reg.WriteInteger("Threads", "P" + name, i);
        } else {
          own.WriteValue(key, "O" + name, TSettingsValue::Integer(i));
          if (!own.Flush()) ++failures;
        }
      }
    });
  }
  std::thread reader([&] {
    while (!done) {
      TQuickRegIniFile reg("Software");
      if (reg.ReadInteger("Threads", "P0_1", 1) != 1) ++failures;
    }
  });
  for (std::thread& t : threads) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);

  TSettingsStore check(file);
  for (int t = 0; t < Threads; ++t)
    for (int i = 0; i < Writes; ++i) {
      const std::string name = std::to_string(t) + "_" + std::to_string(i);
      if (t % 2 == 0)  // TRegIniFile keeps integers as text
        EXPECT_EQ(check.ReadValue(key, "P" + name), TSettingsValue::String(std::to_string(i)));
      else
        EXPECT_EQ(check.ReadValue(key, "O" + name), TSettingsValue::Integer(i));
    }

  if (old) ::setenv("TAVMIR_REGISTRY_FILE", saved.c_str(), 1);
  else ::unsetenv("TAVMIR_REGISTRY_FILE");
  fs::remove_all(dir);
}

}  // namespace
