#pragma once
// Texts the plugin sends the host (hints and progress) begin with codes the
// host's own status line interprets; the stand-in prints the text alone.
#include <string>
#include <string_view>

// Text without its leading codes. While the text has at least two characters
// and begins with '^': "^." and the progress step letter after it are
// removed; after "^^", "^_" or "^`" everything up to and including the next
// '^' goes too (only the two characters when none follows); any other
// "^x" pair is removed alone.
std::string StripHostTextCodes(std::string_view text);
