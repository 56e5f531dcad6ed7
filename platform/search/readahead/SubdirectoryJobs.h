#pragma once

// The read-ahead jobs of one open search's subdirectories, by real name,
// from when the search hands them to the workers until it enters each one or
// closes. Like the search that owns it, it belongs to the GUI thread; the
// workers see only the jobs.

#include "ReadAheadJob.h"

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

template <typename TSystem> class TSubdirectoryJobs {
public:
    using TJob = TReadAheadJobOf<TSystem>;
    using TJobs = std::vector<std::shared_ptr<TJob>>;
    using TResult = TReadAheadResultOf<TSystem>;

    TSubdirectoryJobs() = default;
    ~TSubdirectoryJobs() { CancelAll(); }
    TSubdirectoryJobs(const TSubdirectoryJobs&) = delete;
    TSubdirectoryJobs& operator=(const TSubdirectoryJobs&) = delete;

    // The result read ahead for the subdirectory Name, if any; false when the
    // search must read it itself.
    bool Take(std::string_view Name, TResult& Result)
    {
        const auto job = jobs_.find(Name);
        if (job == jobs_.end()) {
            return false;
        }
        const std::shared_ptr<TJob> taken = std::move(job->second);
        jobs_.erase(job);
        return taken->Take(Result);
    }
    // Keeps Jobs, queued already, for the search to take by name; the names
    // are their places'.
    void Keep(const TJobs& Jobs)
    {
        for (const auto& job : Jobs) {
            jobs_.emplace(job->Name(), job);
        }
    }
    // Cancels every job not yet taken; cancelling twice does nothing more.
    void CancelAll()
    {
        for (auto& [name, job] : jobs_) {
            job->Cancel();
        }
    }
    // Lets go of the jobs, cancelled first.
    void Release()
    {
        CancelAll();
        jobs_.clear();
    }
    static void CancelAll(const TJobs& Jobs)
    {
        for (const auto& job : Jobs) {
            job->Cancel();
        }
    }

private:
    std::unordered_map<std::string_view, std::shared_ptr<TJob>> jobs_;
};
