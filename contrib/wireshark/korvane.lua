-- Wireshark dissector for captures of the Korvane field bus written by
-- korvane-poll --pcap and korvane-sim --pcap (link type USER0, 147).
--
--   wireshark -X lua_script:contrib/wireshark/korvane.lua capture.pcap
--   tshark -X lua_script:contrib/wireshark/korvane.lua -r capture.pcap \
--       -T fields -e korvane.command_name -e korvane.scan.point
--
-- Each record is an 8-byte capture header (version 1, direction 0 from the
-- driver or 1 towards it, the header's length, the writer's clock in ms, all
-- little-endian) and the frame as on the line. The fields and their values are
-- those of korvane-decode --fields, which the project's tests compare.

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
}
korvane.fields = F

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
-- taken once; nil and the frame's state when it is not a whole frame.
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
    else
      return nil, "damaged"
    end
  end
  return nil, "damaged"
end

local function to_tvb(bytes)
  local hex = {}
  for k, b in ipairs(bytes) do hex[k] = string.format("%02x", b) end
  return ByteArray.new(table.concat(hex)):tvb("Undoubled frame")
end

function korvane.dissector(tvb, pinfo, tree)
  pinfo.cols.protocol = "KORVANE"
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
  local raw_range = tvb(header_length)
  local raw = raw_range:bytes()
  local bytes, state = undouble(raw)
  if not bytes then
    root:add(F.status, raw_range, state)
    pinfo.cols.info = state .. " " .. raw:len() .. " bytes"
    return
  end
  if #bytes < 3 then
    root:add(F.status, raw_range, "too short")
    pinfo.cols.info = "frame too short"
    return
  end
  local sum = 0
  for _, b in ipairs(bytes) do sum = bxor(sum, b) end
  root:add(F.status, raw_range, sum == 0 and "good" or "bad checksum")
  local body = to_tvb(bytes)
  local size = #bytes
  local function byte(at) return bytes[at + 1] end

  root:add(F.type, body(0, 1))
  root:add(F.seq, body(1, 1))
  local problem
  local h
  if byte(0) == 6 then
    if size ~= 3 then problem = "link acknowledgement of " .. size .. " bytes" end
    pinfo.cols.info = "link ack seq " .. byte(1)
  elseif byte(0) ~= 2 then
    problem = "unknown packet type " .. byte(0)
  elseif size < 17 then
    problem = "data packet shorter than its header"
  else
    h = { mode = byte(10), command = byte(11), index = byte(13), group = byte(14),
          sub = byte(15) }
    local data_count = size - 17
    root:add(F.length, body(2, 1))
    root:add(F.variant, body(3, 1))
    local dst, dst_flag = address(byte(5), byte(6))
    local src, src_flag = address(byte(7), byte(8))
    root:add(F.dst, body(5, 2), dst)
    root:add(F.dst_flag, body(6, 1), dst_flag)
    root:add(F.src, body(7, 2), src)
    root:add(F.src_flag, body(8, 1), src_flag)
    root:add(F.reference, body(9, 1))
    root:add(F.mode, body(10, 1))
    root:add(F.command, body(11, 1))
    root:add(F.class, body(11, 1), class_name(h.command))
    root:add(F.subcode, body(11, 1), subcode_name(h.command))
    local name = command_name(h)
    root:add(F.command_name, body(11, 1), name)
    root:add(F.continuation, body(12, 1))
    root:add(F.first, body(12, 1), byte(12) >= 0x80)
    root:add(F.following, body(12, 1), band(byte(12), 0x7F))
    root:add(F.index, body(13, 1))
    root:add(F.group, body(14, 1))
    root:add(F.sub, body(15, 1))
    if h.command == 0x6B or (h.command == 0x8B and not is_delete(h)) then
      root:add(F.point, body(13, 3), point_text(h.index, h.group, h.sub))
    end
    if data_count > 0 then root:add(F.data, body(16, data_count)) end
    if byte(2) ~= 13 + data_count then
      problem = "length byte " .. byte(2) .. " for " .. data_count .. " data bytes"
    end
    h.data_count = data_count
    pinfo.cols.info = string.format("%s%s %s -> %s seq %u", name,
                                    (h.mode == 3 and h.command ~= 0x8F) and " reply" or "",
                                    src, dst, byte(1))
  end
  root:add(F.checksum, body(size - 1, 1))
  if h and h.command == 0x74 and h.mode ~= 3 and h.data_count > 0 then
    local count = byte(16)
    root:add(F.scan_count, body(16, 1))
    local i = 0
    while i < count and 1 + 3 * i + 2 < h.data_count do
      local at = 17 + 3 * i
      root:add(F.scan_point, body(at, 3), point_text(byte(at), byte(at + 1), byte(at + 2)))
      i = i + 1
    end
  end
  if h and h.command == 0x8F and h.mode ~= 3 then
    root:add(F.alarm_count, body(15, 1))
    local i = 0
    while i < h.sub and (i + 1) * 16 <= h.data_count do
      local at = 16 + 16 * i
      local record = root:add(korvane, body(at, 16), "Alarm record " .. (i + 1))
      record:add(F.alarm_kind, body(at, 1))
      record:add(F.alarm_point, body(at + 3, 3), point_text(byte(at + 3), byte(at + 4), byte(at + 5)))
      local seconds = body(at + 6, 4):le_int()
      record:add(F.alarm_time, body(at + 6, 4), os.date("!%Y-%m-%dT%H:%M:%SZ", seconds))
      record:add(F.alarm_record, body(at + 10, 6))
      i = i + 1
    end
  end
  if h and not problem and h.mode == 3 and h.data_count == 1 and band(h.command, 0xE0) == 0x60 then
    root:add(F.undefined, body(16, 1), true)
  end
  if problem then root:add(F.problem, body(), problem) end
  if dir <= 1 then pinfo.cols.info:prepend((dir == 0 and "out " or "in  ")) end
end

local encaps = wtap_encaps or wtap
DissectorTable.get("wtap_encap"):add(encaps.USER0, korvane)
