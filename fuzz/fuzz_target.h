#pragma once

// One fuzz target per source. Built with TARVEL_FUZZ_LIBFUZZER the source is a libFuzzer target;
// otherwise it registers its entry with the regression runner, which replays the saved inputs.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace tarvel::fuzz {

using Entry = void (*)(const QByteArray& input);

/// Registers a target's entry under its folder name below fuzz/.
struct Registration {
    Registration(const char* name, Entry entry);
};

} // namespace tarvel::fuzz

#ifdef TARVEL_FUZZ_LIBFUZZER
#define TARVEL_FUZZ_TARGET(name)                                                                                \
    static void name##FuzzEntry(const QByteArray& input);                                                      \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {                        \
        name##FuzzEntry(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));        \
        return 0;                                                                                               \
    }                                                                                                           \
    static void name##FuzzEntry(const QByteArray& input)
#else
#define TARVEL_FUZZ_TARGET(name)                                                                                \
    static void name##FuzzEntry(const QByteArray& input);                                                      \
    static const ::tarvel::fuzz::Registration name##FuzzRegistration(#name, name##FuzzEntry);                  \
    static void name##FuzzEntry(const QByteArray& input)
#endif
