#include <pcap/pcap.h>
#include <stdio.h>

#include <memory>

#include "korvane_decode/libpcap_reader.h"

namespace korvane_decode {
namespace {

struct PcapClose {
  void operator()(pcap_t* p) const { pcap_close(p); }
};

}  // namespace

std::optional<CaptureRecords> ReadCaptureRecords(std::span<const uint8_t> file,
                                                 std::string* error) {
  if (file.empty()) {
    *error = "empty capture";
    return std::nullopt;
  }
  // libpcap reads from a stream; the file is already in memory. pcap_close
  // closes the stream.
  FILE* stream = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
  if (!stream) {
    *error = "cannot read the capture from memory";
    return std::nullopt;
  }
  char reason[PCAP_ERRBUF_SIZE] = {};
  std::unique_ptr<pcap_t, PcapClose> pcap(
      pcap_fopen_offline_with_tstamp_precision(stream, PCAP_TSTAMP_PRECISION_NANO, reason));
  if (!pcap) {
    fclose(stream);
    *error = reason;
    return std::nullopt;
  }
  CaptureRecords records;
  const int dlt = pcap_datalink(pcap.get());
  // The file's LINKTYPE_ numbers; libpcap gives raw IP as the platform's
  // DLT_RAW.
  records.linkType = dlt == DLT_RAW ? 101u : static_cast<uint32_t>(dlt);
  for (;;) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int got = pcap_next_ex(pcap.get(), &header, &data);
    if (got == PCAP_ERROR_BREAK) break;  // the end of the file
    if (got != 1) {
      *error =
          "record " + std::to_string(records.records.size() + 1) + ": " + pcap_geterr(pcap.get());
      return std::nullopt;
    }
    CaptureRecord r;
    r.at = WallTime(std::chrono::seconds(header->ts.tv_sec)) +
           std::chrono::duration_cast<WallTime::duration>(
               std::chrono::nanoseconds(header->ts.tv_usec));
    r.bytes.assign(data, data + header->caplen);
    records.records.push_back(std::move(r));
  }
  return records;
}

}  // namespace korvane_decode
