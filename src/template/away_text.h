// Whether a description the server reports is one that the module itself put there. The server
// reports back whatever the character shows: an away text taken for the player's own would come
// back wrapped once more at the next away period, and a player's own text taken for an away text
// would be replaced. So the test is exact, for a template and a description the module knows it
// sent, and never a guess from a template's shape alone.
#pragma once

#include <cstddef>
#include <string_view>

// Whether `text` is what a description line could have carried for an expansion of `templ`
// around `desc` (null: none was captured, so "<desc>" stayed as written) at any instant: each
// time tag on its own any run of 1 to 10 digits, "<spam>" the banner, the description's own tags
// as the expansion treats them. The line carries at most `carried` characters (at most
// EXPANSION_MAX), so a text of exactly that length may be a cut one; its CR and LF were sent as
// blanks. A time tag may also have stayed as written where the numbers could have run the text
// into the expansion's limit. Allocates nothing.
bool isAwayText(std::string_view text, const char* templ, const char* desc, size_t carried);

// Whether the away texts of `templ` around `desc` tell whose they are: only a description of its
// own in them does. A template without "<desc>" ("Gone to dinner") makes the same text for every
// character, and so does one around an empty description.
bool tellsWhose(std::string_view templ, std::string_view desc);
