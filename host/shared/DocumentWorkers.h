// Documents answered in worker processes, N at a time. The workers are made once, after what every
// document needs (the generators) has been loaded here, and each takes document after document, so
// that what it keeps between them (the engines kept warm: WorkerLife) serves
// them all. A document that brings its worker down costs only itself: it gets no answer, and a new
// worker takes the documents after it.
#pragma once

#include "platform/core/Budget.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace host {

struct WorkerResult {
    std::optional<std::string> answer; // nothing when the worker ended during the document
    int signal { 0 };                  // the signal that ended it, if one did
};

// What a worker does once: on starting (keep its engines warm) and before it ends (stop them).
struct WorkerLife {
    std::function<void()> starts;
    std::function<void()> ends;
};

// How long a worker may take over one document before it is killed and the document gets no
// answer: the request's own time, which the worker's request keeps to by itself, and a margin for
// writing the answer. Only what the request does not bound (a decoder of ours that never returns)
// meets it.
constexpr std::chrono::milliseconds documentTime = vs::requestWallTime + std::chrono::seconds(2);

// answer(index) runs in a worker for each index below count; take(index, result) runs here as
// each answer comes, in the order they come. A worker that has not answered within timeLimit of
// being given its document is killed (its result: no answer, SIGKILL).
void answerInWorkers(std::size_t count, unsigned workers, std::function<std::string(std::size_t index)> const& answer,
    std::function<void(std::size_t index, WorkerResult result)> const& take, WorkerLife const& life = {},
    std::chrono::milliseconds timeLimit = documentTime);

}
