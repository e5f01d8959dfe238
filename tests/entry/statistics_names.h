// The twenty statistics names, in counter order, as the host shows them.
#pragma once

inline constexpr const char* kExpectedStatisticNames[20] = {"DCB Requests",
                                                            "Inbuffer max",
                                                            "Unrequested packets",
                                                            "Packets received",
                                                            "Cache hits",
                                                            "Cache hit rate (%)",
                                                            "Sent KorVane packets",
                                                            "Resent packets",
                                                            "Cache alloc's",
                                                            "Cache elements",
                                                            "Trashed elements",
                                                            "Outstanding DCB's",
                                                            "Max outst. DCB's",
                                                            "Phys. read time (ms)",
                                                            "ScanList reads",
                                                            "Alarm Events",
                                                            "n/a",
                                                            "n/a",
                                                            "n/a",
                                                            "n/a"};
