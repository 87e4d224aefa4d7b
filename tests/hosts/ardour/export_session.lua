-- Loads the test session, reports what Ardour knows about the plug-in, and exports the
-- session's first KIV_FRAMES samples as 32-bit float WAV.
-- Read from the environment: KIV_SESSION_DIR, KIV_SESSION_NAME, KIV_FRAMES, KIV_EXPORT_DIR,
-- KIV_PRESET (the id of the float WAV export preset in the configuration folder), and
-- KIV_BYPASS_DIR: the same range is exported once more there with the plug-in deactivated,
-- which shows what the session does without it.
-- Every report line starts with "KIV " so that the driver can pick them out of Ardour's log.

local function env(name)
  local v = os.getenv(name)
  assert(v and v ~= "", "missing environment variable " .. name)
  return v
end

local s = load_session(env("KIV_SESSION_DIR"), env("KIV_SESSION_NAME"))
assert(s, "could not load the session")

local track = s:route_by_name("Mix")
assert(not track:isnil(), "no track Mix")
local fx = track:nth_plugin(0)
assert(not fx:isnil(), "the track has no plug-in")
local plugin = fx:to_insert():plugin(0)

print("KIV rate " .. s:nominal_sample_rate())
print("KIV name " .. plugin:name())
print("KIV maker " .. plugin:maker())
print("KIV unique-id " .. plugin:unique_id())
print("KIV params " .. plugin:parameter_count())
for i = 0, plugin:parameter_count() - 1 do
  local _, d = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
  print(string.format("KIV param %d [%s] %.9g", i, d[2].label, ARDOUR.LuaAPI.get_processor_param(fx, i, true)))
  -- How Ardour prints the value (empty where it prints a bare number, or dB of its own).
  print(string.format("KIV format %d %s", i, d[2].print_fmt))
end
-- The VST 2 build's programs as Ardour lists them (its presets "VST:<id>:<nnnn>").
for i = 0, 9 do
  local p = plugin:preset_by_uri(string.format("VST:%s:%04d", plugin:unique_id(), i))
  if p then print(string.format("KIV program %d [%s]", i, p.label)) end
end
print("KIV latency " .. fx:signal_latency())
print("KIV track-latency " .. track:signal_latency())

local function export(folder)
  local e = s:simple_export()
  assert(e:set_preset(env("KIV_PRESET")), "no export preset " .. env("KIV_PRESET"))
  e:set_folder(folder)
  e:set_range(0, tonumber(env("KIV_FRAMES")))
  assert(e:check_outputs(), "nothing to export")
  assert(e:run_export(), "the export failed")
  -- Freed now, while the session is open: freed after close_session, Ardour 7.3 can crash in
  -- its export profile manager (seen at 48000 Hz with the LV2 bundle inserted).
  e = nil
  collectgarbage()
end

export(env("KIV_EXPORT_DIR"))
print("KIV exported")
fx:deactivate()
export(env("KIV_BYPASS_DIR"))
print("KIV exported-bypassed")
close_session()
