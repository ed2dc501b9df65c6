// Answers to a list of documents, read on threads of this process, handed on in the list's order,
// each within a deadline of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace host {

// One document's answer: its text, or why there is none.
struct Answer {
    std::string json;
    std::optional<std::string> error;
};

// Answers documents 0 to count - 1 by answer(index) on `workers` threads and hands each to
// deliver(index, answer) in order, as soon as it and all before it are ready. Code reading a
// document's bytes in this process cannot be stopped from outside, so one that is not answered
// wallTime after its reading started is given up: it is delivered as an error (`late`), its thread
// left to itself and another started in its place. Returns whether any was given up; the threads
// given up still use `answer`, so the caller then ends the process once it has delivered everything
// rather than freeing what they use. An exception from answer becomes that document's error.
bool answerInOrder(std::size_t count, unsigned workers, std::chrono::milliseconds wallTime,
    std::function<Answer(std::size_t)> const& answer, std::function<void(std::size_t, Answer const&)> const& deliver,
    std::string const& late);

}
