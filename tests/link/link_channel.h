// The link suites' loaded channel: the driver library with a small
// unit-type database, opened and started on loop:rx, for tests that drive
// reception the way a host does: bytes injected at the far end, then command 8.
#pragma once

#include <filesystem>

#include "support/loaded_channel.h"

struct LinkChannel : fixture::LoadedChannel {
  LinkChannel() {
    const std::filesystem::path dir = std::filesystem::current_path() / "link_db";
    EXPECT_TRUE(WriteDatabase(dir.string(),
                              {{12, 0, 1, 0, "AB%u.%u"}, {12, 1, 5, 0, ""}, {12, 2, 3, 0, ""}}));
    if (Load()) Open("rx", 16);
  }
};
