// Filing a memo and listing memos newest first, at several library sizes.
// Each run gets a fresh data home in the temporary folder; the platform log is silenced while
// the store works so that it does not swamp the results.

#include "DataManage/GameUtils.h"
#include "DataManage/RecordLists.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

class StoreFixture : public benchmark::Fixture {
  public:
    void SetUp(const benchmark::State& state) override {
        std::string pattern = (fs::temp_directory_path() / "tavrel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        home_ = pattern;
        ::setenv("XDG_DATA_HOME", home_.c_str(), 1);

        std::fflush(stderr);
        savedStderr_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::close(null);

        store_ = std::make_unique<GameUtils>();
        gDataManager = store_.get();
        // One statement fills the library; filing them one by one would take minutes.
        store_->sqlExecute(
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
            std::to_string(state.range(0)) +
            ") INSERT INTO memoList SELECT x, '2013_05_05', '14:03:09', 'None', '0', '" +
            store_->applicationDocumentsDirectory() + "/None-2013_05_05-' || x || '.caf' FROM n");
    }

    void TearDown(const benchmark::State&) override {
        gDataManager = nullptr;
        store_.reset();
        std::fflush(stderr);
        ::dup2(savedStderr_, STDERR_FILENO);
        ::close(savedStderr_);
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

  protected:
    std::unique_ptr<GameUtils> store_;

  private:
    fs::path home_;
    int savedStderr_ = -1;
};

MemoCellInfo newMemo(const std::string& documents) {
    MemoCellInfo info;
    info.setDate("2013_05_06");
    info.setTime("09:15:00");
    info.setMemoLabel("None");
    info.setFile(documents + "/None-2013_05_06-09:15:00.caf");
    return info;
}

} // namespace

BENCHMARK_DEFINE_F(StoreFixture, AddCellInfo)(benchmark::State& state) {
    const std::string documents = store_->applicationDocumentsDirectory();
    for (auto _ : state) {
        MemoCellInfo info = newMemo(documents);
        store_->addCellInfo(&info);
        state.PauseTiming();
        // Keep the library at its size; the id of the removed newest row is handed out again.
        store_->removeCellInfo(info);
        state.ResumeTiming();
    }
}

BENCHMARK_DEFINE_F(StoreFixture, ListNewestFirst)(benchmark::State& state) {
    MemoCellList list;
    for (auto _ : state) {
        RecordLists::fillMemoList(list, "SELECT * FROM memoList ORDER BY id DESC");
        benchmark::DoNotOptimize(list.data());
    }
    if (list.size() != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("wrong number of memos listed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK_REGISTER_F(StoreFixture, AddCellInfo)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_REGISTER_F(StoreFixture, ListNewestFirst)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
