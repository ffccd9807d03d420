// The fitting run of the command line: the starts of the multi-start search minimised on worker
// threads and combined in start order, so that the result is that of the sequential run.
#include "shell/ParallelRun.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/FitRunSteps.h"

namespace kardel {
namespace {

// What a worker leaves for the main thread about one start.
struct StartResult {
    double F = 0;
    ParameterVector X{};
    std::int32_t ParamCount = 0;
    std::uint64_t Evaluations = 0;
    std::exception_ptr Error;
    bool Done = false;  // written by the worker under the lock; read-only for it afterwards
};

// The starts of one run and the bookkeeping between the workers and the main thread.
class StartPool {
public:
    StartPool(FitSession& session, const LagTable& lags, Criterion method, int roundDigits,
               const TickedRows& ticked, std::vector<std::int32_t> startLags)
        : FSession(session), FLags(lags), FMethod(method), FRoundDigits(roundDigits), FTicked(ticked),
          FStartLags(std::move(startLags)), FResults(FStartLags.size())
    {
    }

    [[nodiscard]] std::size_t Size() const { return FStartLags.size(); }
    [[nodiscard]] std::int32_t StartLag(std::size_t i) const { return FStartLags[i]; }

    // Worker body: takes start indices until none is left, the run is cancelled or failed.
    // `processMessages` is the event pump of the minimiser, given only when the calling thread
    // works through the starts itself.
    void Work(FitWorkspace& ws, std::function<void()> processMessages = {})
    {
        const FitContext ctx{FLags, FMethod, FRoundDigits, std::move(processMessages), FSession.Running};
        const std::function<void()> noCancelLook;  // only the main thread talks to the host
        for (;;) {
            if (!FSession.Running.load() || FStop.load()) break;
            const std::size_t i = FNext.fetch_add(1);
            if (i >= FStartLags.size()) break;

            StartResult result;
            const std::uint64_t before = ws.ObjectiveEvaluations;
            try {
                ws.StructureCount = BuildStartStructures(FTicked, FLags, FStartLags[i], ws.Structures);
                result.F = MinimiseFromStart(ws, ctx, noCancelLook);
                result.X = ws.X;
                result.ParamCount = ws.ParamCount;
            } catch (...) {
                result.Error = std::current_exception();
                FStop = true;  // the run ends at an error: no new start begins
            }
            result.Evaluations = ws.ObjectiveEvaluations - before;
            result.Done = true;

            const std::lock_guard lock(FMutex);
            FResults[i] = result;
            ++FFinished;
            FChanged.notify_one();
        }
        const std::lock_guard lock(FMutex);
        --FActiveWorkers;
        FChanged.notify_one();
    }

    void SetWorkers(int count) { FActiveWorkers = count; }
    // Workers counted by SetWorkers whose thread could not be made.
    void DropWorkers(int count)
    {
        const std::lock_guard lock(FMutex);
        FActiveWorkers -= count;
        FChanged.notify_one();
    }
    void Stop() { FStop = true; }

    // Waits up to `timeout` for a start to finish; returns the number finished so far and
    // whether every worker has exited.
    std::pair<std::size_t, bool> Wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(FMutex);
        const std::size_t seen = FFinished;
        FChanged.wait_for(lock, timeout, [&] { return FFinished != seen || FActiveWorkers == 0; });
        return {FFinished, FActiveWorkers == 0};
    }

    // The result of start i once it is done (the worker no longer touches it), else nullptr.
    [[nodiscard]] const StartResult* Finished(std::size_t i)
    {
        const std::lock_guard lock(FMutex);
        return FResults[i].Done ? &FResults[i] : nullptr;
    }

private:
    FitSession& FSession;
    const LagTable& FLags;
    Criterion FMethod;
    int FRoundDigits;
    TickedRows FTicked;
    std::vector<std::int32_t> FStartLags;
    std::vector<StartResult> FResults;
    std::atomic<std::size_t> FNext{0};
    std::atomic<bool> FStop{false};
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::size_t FFinished = 0;
    int FActiveWorkers = 0;
};

// Runs the pool on `jobs` threads and combines the starts in start order, exactly as the
// sequential run compares them with BestError.
void RunStarts(FitSession& session, const LagTable& lags, FitHost& host, StartPool& pool, const TickedRows& ticked,
               std::int32_t skipped, int jobs)
{
    FitWorkspace& ws = session.Workspace;
    const std::size_t count = pool.Size();
    const int workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs), count));
    std::vector<FitWorkspace> spaces(static_cast<std::size_t>(workers));
    for (FitWorkspace& space : spaces) space.MaxIterations = ws.MaxIterations;

    std::size_t combined = 0;  // starts 0 .. combined - 1 have been compared with BestError
    const auto combine = [&](const StartResult& result, std::size_t i) {
        if (result.F < ws.BestError) {
            ws.BestError = result.F;
            ws.BestX = result.X;
        }
        ws.X = result.X;
        ws.ParamCount = result.ParamCount;
        ws.StructureCount = BuildStartStructures(ticked, lags, pool.StartLag(i), ws.Structures);
        ws.ObjectiveEvaluations += result.Evaluations;
        ++session.StartsMade;
        session.ObjectiveEvaluations += result.Evaluations;
        host.StartCompleted(ws);
    };

    pool.SetWorkers(workers);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(workers));
    const auto joinAll = [&] {
        for (std::thread& thread : threads)
            if (thread.joinable()) thread.join();
    };
    try {
        try {
            for (FitWorkspace& space : spaces) threads.emplace_back([&pool, &space] { pool.Work(space); });
        } catch (const std::system_error&) {
            // A thread that cannot be made (a limit on processes or memory): the run goes on with
            // the threads that could be made.
            pool.DropWorkers(workers - static_cast<int>(threads.size()));
        }
        if (threads.empty()) {
            // Not even one: the calling thread works through the starts, taking events between
            // iterations as the sequential run does.
            pool.SetWorkers(1);
            pool.Work(spaces.front(), [&host] { host.ProcessMessages(); });
        }

        // The main thread alone talks to the host: progress, events, and the starts combined so far.
        for (;;) {
            const auto [finished, allExited] = pool.Wait(std::chrono::milliseconds(50));
            while (combined < count) {
                const StartResult* result = pool.Finished(combined);
                if (result == nullptr || result->Error) break;
                combine(*result, combined);
                ++combined;
            }
            host.SetProgress(skipped + static_cast<std::int32_t>(finished));
            host.ProcessMessages();
            if (allExited) break;
        }
        joinAll();
    } catch (...) {
        pool.Stop();
        joinAll();
        throw;
    }

    // The lowest start that raised an error ends the run with that error, as it would have
    // ended the sequential run.
    for (std::size_t i = combined; i < count; ++i) {
        const StartResult* result = pool.Finished(i);
        if (result != nullptr && result->Error) std::rethrow_exception(result->Error);
    }
    // After a cancel some starts never began: the ones that ran are combined in order.
    for (std::size_t i = combined; i < count; ++i)
        if (const StartResult* result = pool.Finished(i)) combine(*result, i);
}

} // namespace

ParallelRunStats ParallelFitRun(FitSession& session, VariogramData& data, ModelTable& table, FitHost& host,
                                 int jobs)
{
    if (jobs <= 1) {
        FitRunClick(session, data, table, host);
        return {session.StartsMade, session.ObjectiveEvaluations};
    }
    // A Cancel click while a run is in progress only clears the flag.
    if (session.Running) {
        session.Running = false;
        return {};
    }
    const LagTable& lags = data.lags;
    if (lags.count() == 0) {
        host.ShowMessage(kEnterInputFileText);
        return {};
    }

    const std::int32_t lastStart = lags.count() - 1;
    const int roundDigits = host.RoundDigits();
    const Criterion method = CriterionFromIndex(host.MethodIndex());
    detail::PrepareRun(session, lags, table, host);
    bool anyStartLag = false;

    try {
        // The check boxes and the lag table are read once for the whole run.
        const TickedRows ticked = ReadTickedRows(table);
        std::vector<std::int32_t> startLags;
        for (std::int32_t k = 1; k <= lastStart; ++k)
            if (!detail::IsSkippedStart(lags, k)) startLags.push_back(k);
        const auto skipped = static_cast<std::int32_t>(lastStart - static_cast<std::int32_t>(startLags.size()));
        anyStartLag = !startLags.empty();

        if (startLags.empty()) {
            host.SetProgress(lastStart);
        } else {
            // The lags of zero distance before the first start are passed, as the sequential run
            // passes them, before the check boxes are looked at.
            for (std::int32_t k = 1; k < startLags.front(); ++k) host.SetProgress(k);
            FitWorkspace& ws = session.Workspace;
            ws.StructureCount = BuildStartStructures(ticked, lags, startLags.front(), ws.Structures);
            if (ws.StructureCount == 0) {
                host.ShowMessage(kSelectVariogramModelsText);
                detail::ReturnToIdle(session, host);
                return {};
            }
            host.SetCancelLook(true);
            session.Running = true;
            StartPool pool(session, lags, method, roundDigits, ticked, std::move(startLags));
            RunStarts(session, lags, host, pool, ticked, skipped, jobs);
        }
    } catch (...) {
        detail::ReturnToIdle(session, host);
        throw;
    }
    detail::FinishRun(session, data, table, host, roundDigits, anyStartLag);
    return {session.StartsMade, session.ObjectiveEvaluations};
}

} // namespace kardel
