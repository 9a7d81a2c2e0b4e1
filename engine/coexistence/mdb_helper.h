#pragma once

#include <string>

// The older installer's media database. A failure is logged and answers false.
namespace NB::MDBHelper {

// Merges the one in `folder` into the local one.
bool mergeMediaDB(const std::string& folder);

// Drops what the payload database no longer records.
bool cleanupMediaDB();

}  // namespace NB::MDBHelper
