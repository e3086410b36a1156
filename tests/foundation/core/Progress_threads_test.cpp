// The progress hook belongs to the thread that installs it.
#include "core/AllTools.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct Report {
  void* sender;
  int32_t position, total;
  std::string text;
};

struct Recorder {
  std::vector<Report> reports;
  static void OnProgress(void* obj, void* sender, int32_t position, int32_t total) {
    static_cast<Recorder*>(obj)->reports.push_back({sender, position, total, ProgressText});
  }
};

// Installs a recorder on the calling thread for one test.
class ProgressHook : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgressHandler = {&recorder, &Recorder::OnProgress};
    ProgressText.clear();
  }
  void TearDown() override {
    ProgressHandler = {};
    ProgressText.clear();
  }
  Recorder recorder;
};

TEST(ProgressNoHandler, ReportsNothingAndStoresNoText) {
  ASSERT_FALSE(ProgressHandler.Assigned());
  ProgressText = "as before";
  SetProgressText(nullptr, "Loading", 0, 0);
  CallProgress(nullptr, 1, 2);
  EXPECT_EQ(ProgressText, "as before");
  ProgressText.clear();
}

TEST(ProgressNoHandler, AssignedMeansTheCodeIsSet) {
  int obj;
  const TProgressCallback objectOnly{&obj, nullptr};
  EXPECT_FALSE(objectOnly.Assigned());
  const TProgressCallback codeOnly{nullptr, &Recorder::OnProgress};
  EXPECT_TRUE(codeOnly.Assigned());
}

TEST_F(ProgressHook, TextThenPositions) {
  int sender;
  SetProgressText(&sender, "Resampling", 0, 0);
  CallProgress(&sender, 5, 10);
  ASSERT_EQ(recorder.reports.size(), 2u);
  EXPECT_EQ(recorder.reports[0].sender, &sender);
  EXPECT_EQ(recorder.reports[0].text, "Resampling");  // stored before the call
  EXPECT_EQ(recorder.reports[0].total, 0);
  EXPECT_EQ(recorder.reports[1].position, 5);
  EXPECT_EQ(recorder.reports[1].total, 10);
  EXPECT_EQ(ProgressText, "Resampling");
}

TEST_F(ProgressHook, OtherThreadHasItsOwnEmptyHook) {
  ProgressText = "main";
  bool otherAssigned = true;
  std::string otherTextBefore = "x", otherTextAfter = "x";
  std::thread worker([&] {
    otherAssigned = ProgressHandler.Assigned();
    otherTextBefore = ProgressText;
    SetProgressText(nullptr, "from the worker", 0, 0);
    CallProgress(nullptr, 1, 1);
    otherTextAfter = ProgressText;
  });
  worker.join();
  EXPECT_FALSE(otherAssigned);
  EXPECT_EQ(otherTextBefore, "");
  EXPECT_EQ(otherTextAfter, "");  // no handler there: the text is not stored
  EXPECT_TRUE(recorder.reports.empty());
  EXPECT_EQ(ProgressText, "main");
}

TEST_F(ProgressHook, WorkersReportToTheirOwnHandlers) {
  constexpr int kWorkers = 4;
  Recorder perWorker[kWorkers];
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      ProgressHandler = {&perWorker[w], &Recorder::OnProgress};
      SetProgressText(nullptr, "worker " + std::to_string(w), 0, 0);
      for (int32_t i = 1; i <= 100; ++i) CallProgress(nullptr, i, 100);
    });
  for (auto& t : workers) t.join();
  for (int w = 0; w < kWorkers; ++w) {
    ASSERT_EQ(perWorker[w].reports.size(), 101u);
    EXPECT_EQ(perWorker[w].reports.back().text, "worker " + std::to_string(w));
  }
  EXPECT_TRUE(recorder.reports.empty());
  EXPECT_EQ(ProgressText, "");
}

}  // namespace
