// Verification codes of issued documents: a short code printed beside the
// number, derived with HMAC-SHA-256 from the document's number, date, title
// and text under a key of this installation. Whoever holds a printed
// certificate can have it checked: the code matches only the document as it
// was issued, and nobody without the key can make one.
//
// The key lives in `app_settings` (made on first use); no answer carries it.
// Backups carry it with the documents, so a restored database still checks
// the certificates it issued.
#pragma once

#include <string>

#include "api/db/connection.h"

namespace tamsu::assistant {

// The installation's key, made and stored when there is none yet (in its own
// write block when `c` cannot write; `c` may be a write block's connection).
std::string verification_key(const db::Opener& open);
std::string verification_key_in(db::Connection& writer);

// "XXXXX-XXXXX": ten characters of Crockford's Base32 alphabet.
std::string verification_code(const std::string& key, const std::string& doc_no, const std::string& doc_date,
                              const std::string& title, const std::string& body);
// A code as typed: blanks and dashes dropped, upper case, O read as 0 and I,
// L as 1; "" when it cannot be a code.
std::string normalised_code(const std::string& typed);

}  // namespace tamsu::assistant
