-- Wireshark dissector for the Korvane field bus: captures written by
-- korvane-poll --pcap and korvane-sim --pcap (link type USER0, 147), and
-- captures of a real link over TCP (registered for the port of the
-- preference "TCP port", default 20700, and for Decode As... TCP port).
--
--   wireshark -X lua_script:contrib/wireshark/korvane.lua capture.pcap
--   tshark -X lua_script:contrib/wireshark/korvane.lua -r capture.pcap \
--       -T fields -e korvane.command_name -e korvane.scan.point
--   tshark -X lua_script:contrib/wireshark/korvane.lua -2 -r link.pcapng \
--       -o korvane.tcp_port:20700 -o korvane.database:korvane.txt
--
-- Each USER0 record is an 8-byte capture header (version 1, direction 0 from
-- the driver or 1 towards it, the header's length, the writer's clock in ms,
-- all little-endian) and the frame as on the line. Over TCP the frames are cut
-- from each direction's stream, reassembled across segments; a segment may
-- hold several. The per-frame fields and their values are those of
-- korvane-decode --fields, which the project's tests compare. Beyond them the
-- dissector links each reply to its request (korvane.response_in,
-- korvane.request_in, korvane.time), reassembles messages of several packets
-- by the continuation byte (korvane.message.*), names points from the
-- unit-type database of the preference "Unit-type database" (a description
-- as korvane-dbf dump writes it), and reports as expert info a bad checksum,
-- an unpaired 0x10, a resend and an unanswered request. Replies are linked and
-- requests found unanswered once the whole capture has been read: in tshark
-- with -2 (two passes), in Wireshark always.

local korvane = Proto("korvane", "Korvane field bus")

local directions = { [0] = "out, from the driver", [1] = "in, towards the driver" }
local types = { [2] = "data packet", [6] = "link acknowledgement" }
local kinds = { [1] = "value change", [2] = "on command" }

local F = {
  direction = ProtoField.uint8("korvane.direction", "Direction", base.DEC, directions),
  clock_ms = ProtoField.uint32("korvane.clock_ms", "Clock (ms)", base.DEC),
  status = ProtoField.string("korvane.status", "Frame"),
  type = ProtoField.uint8("korvane.type", "Packet type", base.DEC, types),
  seq = ProtoField.uint8("korvane.seq", "Sequence", base.DEC),
  length = ProtoField.uint8("korvane.length", "Length", base.DEC),
  variant = ProtoField.uint8("korvane.variant", "Variant", base.HEX),
  dst = ProtoField.string("korvane.dst", "Destination"),
  dst_flag = ProtoField.bool("korvane.dst_flag", "Destination flag"),
  src = ProtoField.string("korvane.src", "Source"),
  src_flag = ProtoField.bool("korvane.src_flag", "Source flag"),
  reference = ProtoField.uint8("korvane.reference", "Reference", base.DEC),
  mode = ProtoField.uint8("korvane.mode", "Mode", base.DEC),
  command = ProtoField.uint8("korvane.command", "Command", base.HEX),
  class = ProtoField.string("korvane.class", "Class"),
  subcode = ProtoField.string("korvane.subcode", "Subcode"),
  command_name = ProtoField.string("korvane.command_name", "Command name"),
  continuation = ProtoField.uint8("korvane.continuation", "Continuation", base.HEX),
  first = ProtoField.bool("korvane.first", "First packet of a message"),
  following = ProtoField.uint8("korvane.following", "Packets following", base.DEC),
  index = ProtoField.uint8("korvane.index", "Index", base.DEC),
  group = ProtoField.uint8("korvane.group", "Group", base.DEC),
  sub = ProtoField.uint8("korvane.sub", "Sub-index", base.DEC),
  point = ProtoField.string("korvane.point", "Point"),
  data = ProtoField.bytes("korvane.data", "Data"),
  checksum = ProtoField.uint8("korvane.checksum", "Checksum", base.HEX),
  scan_count = ProtoField.uint8("korvane.scan.count", "Scan-list count", base.DEC),
  scan_point = ProtoField.string("korvane.scan.point", "Scan-list point"),
  alarm_count = ProtoField.uint8("korvane.alarm.count", "Alarm records", base.DEC),
  alarm_kind = ProtoField.uint8("korvane.alarm.kind", "Record kind", base.DEC, kinds),
  alarm_point = ProtoField.string("korvane.alarm.point", "Record point"),
  alarm_time = ProtoField.string("korvane.alarm.time", "Record time"),
  alarm_record = ProtoField.bytes("korvane.alarm.record", "Record head"),
  undefined = ProtoField.bool("korvane.undefined", "Undefined point"),
  problem = ProtoField.string("korvane.problem", "Problem"),
  -- Beyond korvane-decode --fields: across frames, and by the database.
  name = ProtoField.string("korvane.name", "Point name"),
  scan_name = ProtoField.string("korvane.scan.name", "Scan-list point name"),
  alarm_name = ProtoField.string("korvane.alarm.name", "Record point name"),
  response_in = ProtoField.framenum("korvane.response_in", "Response in", base.NONE,
                                    frametype and frametype.RESPONSE),
  request_in = ProtoField.framenum("korvane.request_in", "Request in", base.NONE,
                                   frametype and frametype.REQUEST),
  time = ProtoField.relative_time("korvane.time", "Response time"),
  resend_of = ProtoField.framenum("korvane.resend_of", "Resend of the request in"),
  message_first = ProtoField.framenum("korvane.message.first", "Message begins in"),
  message_packets = ProtoField.uint8("korvane.message.packets", "Packets of the message",
                                     base.DEC),
  message_length = ProtoField.uint16("korvane.message.length", "Message data length", base.DEC),
  message_data = ProtoField.bytes("korvane.message.data", "Message data"),
}
korvane.fields = F

local E = {
  bad_checksum = ProtoExpert.new("korvane.bad_checksum.expert", "Bad checksum",
                                 expert.group.CHECKSUM, expert.severity.ERROR),
  unpaired_dle = ProtoExpert.new("korvane.unpaired_dle",
                                 "A 0x10 followed by neither 0x10 nor the end code",
                                 expert.group.MALFORMED, expert.severity.ERROR),
  resend = ProtoExpert.new("korvane.resend", "Resend of an unanswered request",
                           expert.group.SEQUENCE, expert.severity.WARN),
  unanswered = ProtoExpert.new("korvane.unanswered", "No reply to this request",
                               expert.group.RESPONSE_CODE, expert.severity.WARN),
}
korvane.experts = E

korvane.prefs.tcp_port = Pref.uint("TCP port", 20700,
                                   "The TCP port of the units' side (the gateway, korvane-sim)")
korvane.prefs.database = Pref.string("Unit-type database", "",
                                     "A description of the unit-type database as korvane-dbf " ..
                                     "dump writes it, for point names")

local band = bit32 and bit32.band or bit.band
local bxor = bit32 and bit32.bxor or bit.bxor

local function hex2(v) return string.format("0x%02X", v) end

local function class_name(c)
  local class = band(c, 0xE0)
  if class == 0x60 then return "read" end
  if class == 0x80 then return "write" end
  return "class " .. hex2(class)
end

local subcodes = { [0x0B] = "parameter", [0x0F] = "alarm", [0x12] = "unit block",
                   [0x14] = "scan list" }
local function subcode_name(c)
  return subcodes[band(c, 0x1F)] or ("subcode " .. hex2(band(c, 0x1F)))
end

local function is_delete(h) return h.command == 0x8B and h.index == 0x37 and h.group == 0xFE end

local function command_name(h)
  local c = h.command
  if c == 0x6B then return h.sub == 0xFF and "read block" or "read" end
  if c == 0x72 then return "read unit block" end
  if c == 0x74 then return "scan list" end
  if c == 0x8B then return is_delete(h) and "scan-list delete" or "write" end
  if c == 0x92 then return "write unit block" end
  if c == 0x8F then return h.mode == 3 and "alarm ack" or "alarm event" end
  return "command " .. hex2(c)
end

-- The point text of the driver's form without a prefix: [index]group.sub,
-- the group shown one higher.
local function point_text(index, group, sub)
  return string.format("[%u]%02u.%u", index, group + 1, sub)
end

local function address(low, high)
  local word = low + high * 256
  return string.format("%u:%u", band(math.floor(word / 128), 0xFF), band(word, 0x7F)),
         word >= 0x8000
end

-- The frame's bytes from offset 2 up to the end marker with every doubled DLE
-- taken once; nil and the frame's state when it is not a whole frame, and the
-- offset of a 0x10 that is followed by neither 0x10 nor the end code.
local function undouble(raw)
  local n = raw:len()
  if n < 2 or raw:get_index(0) ~= 0x10 or raw:get_index(1) ~= 0x1F then return nil, "noise" end
  local body = {}
  local i = 2
  while i < n do
    local b = raw:get_index(i)
    if b ~= 0x10 then
      body[#body + 1] = b
      i = i + 1
    elseif i + 1 >= n then
      return nil, "damaged"
    elseif raw:get_index(i + 1) == 0x10 then
      body[#body + 1] = 0x10
      i = i + 2
    elseif raw:get_index(i + 1) == 0x17 and i + 2 == n then
      return body, nil
    elseif raw:get_index(i + 1) ~= 0x17 then
      return nil, "damaged", i
    else
      return nil, "damaged"
    end
  end
  return nil, "damaged"
end

local function to_tvb(bytes, name)
  local hex = {}
  for k, b in ipairs(bytes) do hex[k] = string.format("%02x", b) end
  return ByteArray.new(table.concat(hex)):tvb(name or "Undoubled frame")
end

-- The unit-type database: the prefix of each index's point texts, from a
-- description as korvane-dbf dump writes it (rows "index sub type format
-- [template]" and "raw UNIT_TYPE [TEMPLATE]"). The first sub-index 0 row of an
-- index with a template of at most 15 characters gives its prefix, the text
-- before the first "%", as the driver takes it.
local prefixes = {}
local loaded_database = nil

local function template_word(rest)
  rest = rest:gsub("^%s+", "")
  if rest:sub(1, 1) == '"' then return rest:match('^"([^"]*)"') end
  return rest:match("^(%S+)")
end

local function read_row(line)
  line = line:gsub("#.*$", "")
  local raw, rest = line:match("^%s*raw%s+(0[xX]%x+)(.*)$")
  local index, sub
  if raw then
    local v = tonumber(raw:sub(3), 16)
    if not v then return nil end
    index, sub = band(math.floor(v / 65536), 0xFF), band(math.floor(v / 256), 0xFF)
  else
    local i, s, r = line:match("^%s*(%w+)%s+(%w+)%s+%w+%s+%w+(.*)$")
    if not i then return nil end
    index, sub, rest = tonumber(i), tonumber(s), r
    if not index or not sub then return nil end
  end
  return index, sub, template_word(rest or "")
end

local function load_database(path)
  if path == loaded_database then return end
  loaded_database = path
  prefixes = {}
  if path == "" then return end
  local file = io.open(path, "r")
  if not file then
    report_failure("korvane: cannot read the unit-type database " .. path)
    return
  end
  for line in file:lines() do
    local index, sub, template = read_row(line)
    if index and sub == 0 and template and #template <= 15 and prefixes[index] == nil then
      prefixes[index] = template:match("^([^%%]*)")
    end
  end
  file:close()
end

local function point_name(index, group, sub)
  local prefix = prefixes[index]
  if not prefix then return nil end
  return string.format("%s%u.%u", prefix, group + 1, sub)
end

-- What the first pass learns across frames, kept for the later passes: by
-- stream (TCP connection, or the USER0 capture) the request outstanding and
-- the messages being gathered; by frame what was found about it.
local streams = {}
local results = {}
local responses = {}  -- the reply's frame and delay, by its request's frame

function korvane.init()
  streams, results, responses = {}, {}, {}
  load_database(korvane.prefs.database)
end

local function answers(reply, request)
  return reply.src == request.dst and reply.index == request.index and
         reply.group == request.group and
         (reply.sub == request.sub or request.sub == 0xFF or reply.index == 0x37)
end

-- The messages of several packets, gathered by direction and source.
local function gather(st, r, pinfo, dir, h, bytes)
  local key = dir .. " " .. h.src
  local data = {}
  for k = 17, #bytes - 1 do data[#data + 1] = bytes[k] end
  local following = band(h.continuation, 0x7F)
  local g = st.gather[key]
  if h.continuation >= 0x80 then
    g = { first = pinfo.number, packets = 1, data = data, following = following }
  elseif g and following == g.following - 1 then
    g.packets = g.packets + 1
    g.following = following
    for _, b in ipairs(data) do g.data[#g.data + 1] = b end
  else
    g = nil
  end
  st.gather[key] = following > 0 and g or nil
  if g and following == 0 and g.packets > 1 then
    r.message = { first = g.first, packets = g.packets, data = g.data }
  end
  return following == 0
end

local frame_time = Field.new("frame.time_relative")

-- The response time counts from the last time the request was sent.
local function link_request(st, r, pinfo, h, raw_hex)
  local o = st.outstanding
  if o and not o.answered and o.raw == raw_hex then
    r.resend_of = o.frame
    o.time = frame_time().value
    return
  end
  r.request = true
  st.outstanding = { frame = pinfo.number, time = frame_time().value, h = h, raw = raw_hex }
end

local function link_reply(st, r, pinfo, h)
  local o = st.outstanding
  if not o or o.answered or not answers(h, o.h) then return end
  o.answered = true
  r.request_in = o.frame
  r.time = frame_time().value - o.time
  responses[o.frame] = { frame = pinfo.number, time = r.time }
end

-- The first pass's findings about frame n of this packet.
local function analyse(pinfo, key, n, dir, h, bytes, raw_hex)
  local id = pinfo.number .. "/" .. n
  if pinfo.visited or results[id] then return results[id] or {} end
  local r = {}
  results[id] = r
  if not h then return r end
  local st = streams[key]
  if not st then
    st = { gather = {} }
    streams[key] = st
  end
  local complete = gather(st, r, pinfo, dir, h, bytes)
  if dir == 0 and h.command ~= 0x8F then
    link_request(st, r, pinfo, h, raw_hex)
  elseif dir == 1 and h.mode == 3 and complete then
    link_reply(st, r, pinfo, h)
  end
  return r
end

local function show_analysis(root, pinfo, r)
  if r.request_in then
    root:add(F.request_in, r.request_in):set_generated()
    root:add(F.time, r.time):set_generated()
  end
  if r.request then
    local reply = responses[pinfo.number]
    if reply then
      root:add(F.response_in, reply.frame):set_generated()
    elseif pinfo.visited then
      root:add_proto_expert_info(E.unanswered)
    end
  end
  if r.resend_of then
    root:add(F.resend_of, r.resend_of):set_generated()
    root:add_proto_expert_info(E.resend, "Resend of the request in frame " .. r.resend_of)
  end
  if r.message then
    local m = r.message
    local tvb = to_tvb(m.data, "Reassembled message")
    local tree = root:add(korvane, tvb(), "Message of " .. m.packets .. " packets, " ..
                          #m.data .. " data bytes")
    tree:add(F.message_first, m.first):set_generated()
    tree:add(F.message_packets, m.packets):set_generated()
    tree:add(F.message_length, #m.data):set_generated()
    if #m.data > 0 then tree:add(F.message_data, tvb()) end
  end
end

-- The header of a data packet: its fields, and what the later steps need.
local function add_header(root, body, byte, size, names)
  local h = { mode = byte(10), command = byte(11), continuation = byte(12), index = byte(13),
              group = byte(14), sub = byte(15), data_count = size - 17 }
  root:add(F.length, body(2, 1))
  root:add(F.variant, body(3, 1))
  local dst, dst_flag = address(byte(5), byte(6))
  local src, src_flag = address(byte(7), byte(8))
  h.dst, h.src = dst, src
  root:add(F.dst, body(5, 2), dst)
  root:add(F.dst_flag, body(6, 1), dst_flag)
  root:add(F.src, body(7, 2), src)
  root:add(F.src_flag, body(8, 1), src_flag)
  root:add(F.reference, body(9, 1))
  root:add(F.mode, body(10, 1))
  root:add(F.command, body(11, 1))
  root:add(F.class, body(11, 1), class_name(h.command))
  root:add(F.subcode, body(11, 1), subcode_name(h.command))
  h.name = command_name(h)
  root:add(F.command_name, body(11, 1), h.name)
  root:add(F.continuation, body(12, 1))
  root:add(F.first, body(12, 1), byte(12) >= 0x80)
  root:add(F.following, body(12, 1), band(byte(12), 0x7F))
  root:add(F.index, body(13, 1))
  root:add(F.group, body(14, 1))
  root:add(F.sub, body(15, 1))
  if h.command == 0x6B or (h.command == 0x8B and not is_delete(h)) then
    root:add(F.point, body(13, 3), point_text(h.index, h.group, h.sub))
    local name = point_name(h.index, h.group, h.sub)
    if name then
      root:add(F.name, body(13, 3), name)
      names[#names + 1] = name
    end
  end
  if h.data_count > 0 then root:add(F.data, body(16, h.data_count)) end
  return h
end

local function add_scan_list(root, body, byte, h, names)
  local count = byte(16)
  root:add(F.scan_count, body(16, 1))
  local i = 0
  while i < count and 1 + 3 * i + 2 < h.data_count do
    local at = 17 + 3 * i
    root:add(F.scan_point, body(at, 3), point_text(byte(at), byte(at + 1), byte(at + 2)))
    local name = point_name(byte(at), byte(at + 1), byte(at + 2))
    if name then
      root:add(F.scan_name, body(at, 3), name)
      names[#names + 1] = name
    end
    i = i + 1
  end
end

local function add_alarm(root, body, byte, h)
  root:add(F.alarm_count, body(15, 1))
  local i = 0
  while i < h.sub and (i + 1) * 16 <= h.data_count do
    local at = 16 + 16 * i
    local record = root:add(korvane, body(at, 16), "Alarm record " .. (i + 1))
    record:add(F.alarm_kind, body(at, 1))
    record:add(F.alarm_point, body(at + 3, 3), point_text(byte(at + 3), byte(at + 4), byte(at + 5)))
    local name = point_name(byte(at + 3), byte(at + 4), byte(at + 5))
    if name then record:add(F.alarm_name, body(at + 3, 3), name) end
    local seconds = body(at + 6, 4):le_int()
    record:add(F.alarm_time, body(at + 6, 4), os.date("!%Y-%m-%dT%H:%M:%SZ", seconds))
    record:add(F.alarm_record, body(at + 10, 6))
    i = i + 1
  end
end

-- The packet inside a frame whose framing is good: its fields; the header
-- record (nil for a link acknowledgement or what is no packet) and the text
-- of the Info column.
local function dissect_packet(root, bytes)
  local body = to_tvb(bytes)
  local size = #bytes
  local function byte(at) return bytes[at + 1] end
  root:add(F.type, body(0, 1))
  root:add(F.seq, body(1, 1))
  local problem, h, info
  local names = {}
  if byte(0) == 6 then
    if size ~= 3 then problem = "link acknowledgement of " .. size .. " bytes" end
    info = "link ack seq " .. byte(1)
  elseif byte(0) ~= 2 then
    problem = "unknown packet type " .. byte(0)
  elseif size < 17 then
    problem = "data packet shorter than its header"
  else
    h = add_header(root, body, byte, size, names)
    if byte(2) ~= 13 + h.data_count then
      problem = "length byte " .. byte(2) .. " for " .. h.data_count .. " data bytes"
    end
    info = string.format("%s%s %s -> %s seq %u", h.name,
                         (h.mode == 3 and h.command ~= 0x8F) and " reply" or "", h.src, h.dst,
                         byte(1))
  end
  root:add(F.checksum, body(size - 1, 1))
  if h and h.command == 0x74 and h.mode ~= 3 and h.data_count > 0 then
    add_scan_list(root, body, byte, h, names)
  end
  if h and h.command == 0x8F and h.mode ~= 3 then add_alarm(root, body, byte, h) end
  if h and not problem and h.mode == 3 and h.data_count == 1 and band(h.command, 0xE0) == 0x60 then
    root:add(F.undefined, body(16, 1), true)
  end
  if problem then
    root:add(F.problem, body(), problem)
    h = nil
  end
  if info and #names > 0 then info = info .. " " .. table.concat(names, " ") end
  return h, info
end

-- One frame as on the line (or noise) in direction dir: its tree, what the
-- first pass finds about it across frames, and the text of the Info column.
local function dissect_frame(raw_range, pinfo, root, dir, key, n)
  local raw = raw_range:bytes()
  local bytes, state, unpaired = undouble(raw)
  local info
  if not bytes then
    local item = root:add(F.status, raw_range, state)
    if unpaired then
      item:add_proto_expert_info(E.unpaired_dle, string.format(
        "A 0x10 followed by 0x%02X, neither 0x10 nor the end code", raw:get_index(unpaired + 1)))
    end
    info = state .. " " .. raw:len() .. " bytes"
  elseif #bytes < 3 then
    root:add(F.status, raw_range, "too short")
    info = "frame too short"
  else
    local sum = 0
    for _, b in ipairs(bytes) do sum = bxor(sum, b) end
    local item = root:add(F.status, raw_range, sum == 0 and "good" or "bad checksum")
    if sum ~= 0 then
      item:add_proto_expert_info(E.bad_checksum)
      info = "bad checksum"
    end
    local h, text = dissect_packet(root, bytes)
    if text and sum ~= 0 then text = text .. " [bad checksum]" end
    info = text or info
    if sum == 0 then show_analysis(root, pinfo, analyse(pinfo, key, n, dir, h, bytes,
                                                          tostring(raw))) end
  end
  if dir <= 1 and info then info = (dir == 0 and "out " or "in  ") .. info end
  return info or ""
end

-- A record of korvane-poll's or korvane-sim's capture (link type USER0).
local function dissect_record(tvb, pinfo, tree)
  local root = tree:add(korvane, tvb())
  if tvb:len() < 8 then
    root:add(F.problem, tvb(), "no capture header")
    return
  end
  local header_length = tvb(2, 2):le_uint()
  if header_length < 8 or header_length > tvb:len() then header_length = 8 end
  local dir = tvb(1, 1):uint()
  root:add(F.direction, tvb(1, 1))
  root:add_le(F.clock_ms, tvb(4, 4))
  pinfo.cols.info = dissect_frame(tvb(header_length), pinfo, root, dir, "user0", 1)
end

-- Where the frame that starts at `start` ends (one past its last byte), cut
-- as korvane-decode cuts a stream: at the end code, at a 0x10 followed by
-- anything but 0x10 (that byte included), before a new start marker, or
-- after 300 bytes; nil when the bytes end first.
local function frame_end(tvb, start, n)
  local size, after, i = 2, false, start + 2
  while i < n do
    local b = tvb(i, 1):uint()
    size, i = size + 1, i + 1
    if after then
      after = false
      if b == 0x1F then return i - 2 end
      if b ~= 0x10 then return i end
    elseif b == 0x10 then
      after = true
    end
    if size > 300 then return i end
  end
  return nil
end

-- The next start marker at or after `from`; n when there is none, n - 1 when
-- the bytes end with a 0x10 that may begin one.
local function next_start(tvb, from, n)
  for i = from, n - 2 do
    if tvb(i, 1):uint() == 0x10 and tvb(i + 1, 1):uint() == 0x1F then return i end
  end
  if n > from and tvb(n - 1, 1):uint() == 0x10 then return n - 1 end
  return n
end

local tcp_stream = Field.new("tcp.stream")

-- The bytes of one direction of a TCP link: every whole frame in them; a
-- frame that goes on in the next segment waits for it (TCP reassembles).
local function dissect_tcp(tvb, pinfo, tree)
  local n = tvb:len()
  local dir = pinfo.dst_port == pinfo.match_uint and 0 or 1
  local key = "tcp " .. tostring(tcp_stream() and tcp_stream().value or "")
  local infos, offset, count = {}, 0, 0
  while offset < n do
    local start = next_start(tvb, offset, n)
    local stop = start
    if start > offset then
      stop = start
    elseif start == n - 1 or start + 2 > n then
      stop = nil
    else
      stop = frame_end(tvb, start, n)
    end
    if not stop then
      pinfo.desegment_offset = start
      pinfo.desegment_len = DESEGMENT_ONE_MORE_SEGMENT
      offset = nil
      break
    end
    count = count + 1
    local root = tree:add(korvane, tvb(offset, stop - offset))
    root:add(F.direction, dir):set_generated()
    infos[#infos + 1] = dissect_frame(tvb(offset, stop - offset), pinfo, root, dir, key, count)
    offset = stop
  end
  if count > 0 then
    pinfo.cols.protocol = "KORVANE"
    pinfo.cols.info = table.concat(infos, "; ")
  end
  -- Nothing when the rest waits for more segments.
  if offset then return offset end
end

function korvane.dissector(tvb, pinfo, tree)
  pinfo.cols.protocol = "KORVANE"
  if pinfo.match_uint ~= 0 and tcp_stream() then return dissect_tcp(tvb, pinfo, tree) end
  dissect_record(tvb, pinfo, tree)
end

local encaps = wtap_encaps or wtap
DissectorTable.get("wtap_encap"):add(encaps.USER0, korvane)

local tcp_ports = DissectorTable.get("tcp.port")
local registered_port = 0
local function register_port()
  if registered_port == korvane.prefs.tcp_port then return end
  if registered_port ~= 0 then tcp_ports:remove(registered_port, korvane) end
  registered_port = korvane.prefs.tcp_port
  if registered_port ~= 0 then tcp_ports:add(registered_port, korvane) end
end
register_port()
tcp_ports:add_for_decode_as(korvane)

function korvane.prefs_changed()
  register_port()
  load_database(korvane.prefs.database)
end
