#pragma once
// The host calls the library through C entry points and cannot catch a C++
// exception: one that reached it would end the host's process. Every entry
// point runs its body through GuardedExport, which turns an exception into
// the entry point's failure answer.
#include <new>
#include <type_traits>

namespace vbhost {

// Answers of an entry point whose body threw: the code for missing memory
// when an allocation failed, else the general failure code.
struct ExportFailure {
    int general = -1;
    int memory = -1;
};

template <class Body>
auto GuardedExport(ExportFailure failure, Body&& body) noexcept -> decltype(body())
{
    using Answer = decltype(body());
    try {
        return body();
    } catch (const std::bad_alloc&) {
        if constexpr (!std::is_void_v<Answer>) return static_cast<Answer>(failure.memory);
    } catch (...) {
        if constexpr (!std::is_void_v<Answer>) return static_cast<Answer>(failure.general);
    }
}

// For entry points without an answer.
template <class Body>
void GuardedExport(Body&& body) noexcept
{
    try {
        body();
    } catch (...) {}
}

}  // namespace vbhost
