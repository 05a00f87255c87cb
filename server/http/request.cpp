#include "server/http/request.hpp"

namespace quarrimo::server {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]);
        int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::string percentEncode(std::string_view text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::string loggablePath(const std::string& raw) {
    std::string path = raw;
    if (auto at = path.find("/user/device/"); at != std::string::npos) path = path.substr(0, at + 13) + "...";
    if (path.size() > 160) path = path.substr(0, 160) + "...";
    return path;
}

bool parseTarget(std::string_view target, Request& request) {
    if (target.empty() || target.front() != '/') return false;
    auto q = target.find('?');
    std::string_view path = target.substr(0, q);
    request.path = std::string(path);
    request.segments.clear();
    request.query.clear();

    // Segments split before decoding, so an encoded "/" stays inside its segment.
    std::string_view rest = path.substr(1);
    while (true) {
        auto slash = rest.find('/');
        std::string_view seg = rest.substr(0, slash);
        auto decoded = percentDecode(seg);
        if (!decoded) return false;
        request.segments.push_back(std::move(*decoded));
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    // A trailing slash adds no segment: "/a/b/" is "/a/b".
    if (!request.segments.empty() && request.segments.back().empty()) request.segments.pop_back();

    if (q != std::string_view::npos) {
        std::string_view query = target.substr(q + 1);
        while (!query.empty()) {
            auto amp = query.find('&');
            std::string_view entry = query.substr(0, amp);
            if (!entry.empty()) {
                auto eq = entry.find('=');
                auto key = percentDecode(entry.substr(0, eq));
                auto value = percentDecode(eq == std::string_view::npos ? std::string_view{}
                                                                        : entry.substr(eq + 1));
                if (!key || !value) return false;
                request.query[*key] = std::move(*value);
            }
            if (amp == std::string_view::npos) break;
            query = query.substr(amp + 1);
        }
    }
    return true;
}

}  // namespace quarrimo::server
