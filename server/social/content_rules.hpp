#pragma once
// What the social service lets one child show another: news made only from the game's templates,
// profile meta holding only the listed choices. Checked here, where no client can skip it; the
// lists are the ones the game offers (src/social/contentLists.hpp).

#include <optional>
#include <string>

#include "src/social/contentLists.hpp"

namespace quarrimo::server {

// True when `message` is one of the templates filled with `authorName` (the author's own name,
// exactly as stored), one of the pronouns and a lower-cased value of the template's field.
bool isTemplateNews(const ContentLists& lists, const std::string& authorName, const std::string& message);

// Nothing when the meta text may be stored; else why not. Empty text means no meta. A record may
// hold the profile fields, each with one of its listed values, and "gp": game ids (digits) to
// records of numbers.
std::optional<std::string> metaProblem(const ContentLists& lists, const std::string& metaText);

}  // namespace quarrimo::server
