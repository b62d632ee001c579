// The plain reading of the module's recognition of its own away texts, kept as its measure: the
// same question as isAwayText, answered by a backtracking match over the template with no tricks.
//
// A reported `text` is accepted when it is what a description line could have carried for `templ`
// around `desc`, which is, exactly:
//   - the template's untimed form: its first 2,047 characters with "<spam>" the banner and "<desc>"
//     the saved description (kept as written when `desc` is null), through those passes of the
//     straightforward expansion, so with the limit and the description's own tags as the
//     expansion treats them;
//   - in that form, each time tag (each number of the tag list, "<sec>" to "<mins>") a run of 1 to
//     10 digits of its own, whatever any other tag shows; every other character, the other tags
//     ("<furre>" among them) included, stands for itself, but CR and LF, which went out as blanks;
//   - where the untimed form and, for each time tag in it, 10 characters less the shortest time
//     tag's length more pass 2,047 characters, a time pass may have ended at the limit: then each
//     time tag may also stand as written;
//   - the line carries at most `carried` characters: a longer text is none, and one of exactly
//     that length may also be the beginning of a longer away text, cut where the line ended.
#pragma once

#include <cstddef>
#include <string_view>

bool referenceIsAwayText(std::string_view text, const char* templ, const char* desc,
                         size_t carried);
