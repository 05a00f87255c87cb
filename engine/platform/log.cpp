/*
 * Supplies the default sink, which writes each line to stderr.
 */
#include "engine/platform/log.hpp"

#include <cstdio>

namespace engine {

Log::Log()
    : sink_([](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
      }) {}

}  // namespace engine
