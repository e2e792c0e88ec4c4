#pragma once

#include <atomic>
#include <cstdint>

#include "framework/thread/WorkerThread.h"

// Work that runs on a worker thread of its own while the user-interface
// thread goes on. The worker is asked to end through the cancel flag, which
// the work looks at now and then; a waiting Stop looks every 50 ms until
// the worker has left.
class CBackgroundTask {
public:
    CBackgroundTask() = default;
    // Stops a running worker and waits for it.
    virtual ~CBackgroundTask();
    CBackgroundTask(const CBackgroundTask&) = delete;
    CBackgroundTask& operator=(const CBackgroundTask&) = delete;

    // Asks the running work to end; with bWait, returns once it has.
    virtual void Stop(bool bWait);
    // Starts the work on a new worker, unless one is already under way
    // (also one that has not yet begun). True when this call started one.
    virtual bool Start();
    virtual std::uint32_t Run() = 0;

    // True from Start until the worker has left the task for good.
    bool IsBusy() const { return m_bBusy.load(); }
    // True while the worker executes Run.
    bool IsRunning() const { return m_bRunning.load() != 0; }
    // True from a Stop of running work until the worker has left it.
    bool CancelRequested() const { return m_bCancel.load() != 0; }
    // Waits until the worker has left the task for good.
    void WaitUntilIdle();

protected:
    // What Run looks at, now and then, to end when asked to: the flag
    // itself, for the layers below that look at it, and for work of
    // several threads that stops them all at the first failure.
    std::atomic<std::int32_t>& CancelFlag() { return m_bCancel; }

private:
    static std::uint32_t ThreadProc(void* pParam);

    std::atomic<std::int32_t> m_bCancel{0};
    std::atomic<std::int32_t> m_bRunning{0};

    std::atomic<bool> m_bBusy{false};
    CWorkerThread m_thread;
};
