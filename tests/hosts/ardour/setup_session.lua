-- Builds the test session: one stereo track holding one whole-file region, Kiv Maximizer as
-- its first insert with the parameters asked for, then saves it.
-- Read from the environment (the interpreter's own command line takes anything that starts
-- with a minus sign as an option):
--   KIV_SESSION_DIR, KIV_SESSION_NAME, KIV_RATE, KIV_FRAMES
--   KIV_PARAMS  "index=value" pairs separated by commas: VST 2 normalised values, LV2 port values,
--               VST 3 values as Ardour holds them
--   KIV_FORMAT  "lv2" for the LV2 bundle, "vst3" for the VST 3 bundle
-- The region is made by bouncing KIV_FRAMES samples of the (still empty) track; the driver
-- then points its two sources at the channels of the test file, which is what an embedded
-- import leaves in a session. Its fades are switched off so that the track plays the file
-- unchanged.

local function env(name)
  local v = os.getenv(name)
  assert(v and v ~= "", "missing environment variable " .. name)
  return v
end

local dir, name = env("KIV_SESSION_DIR"), env("KIV_SESSION_NAME")
local rate, frames = tonumber(env("KIV_RATE")), tonumber(env("KIV_FRAMES"))

local s = create_session(dir, name, rate)
assert(s, "could not create the session " .. dir)
assert(s:nominal_sample_rate() == rate, "session rate " .. s:nominal_sample_rate())

local tracks = s:new_audio_track(2, 2, nil, 1, "Mix", -1, ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "no track")
local track = tracks:front()

local region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), track:main_outs(), false, "kivsource", false)
assert(not region:isnil(), "bounce gave no region")
track:playlist():add_region(region, Temporal.timepos_t(0), 1, false)
for r in track:playlist():region_list():iter() do
  local ar = r:to_audioregion()
  ar:set_fade_in_active(false)
  ar:set_fade_out_active(false)
end

-- KIV_FORMAT "lv2" inserts the LV2 build (found on LV2_PATH), "vst3" the VST 3 bundle (scanned
-- with ardour-vst3-scanner), anything else the VST 2 build.
local format = os.getenv("KIV_FORMAT")
local kind = ARDOUR.PluginType.LXVST
if format == "lv2" then kind = ARDOUR.PluginType.LV2 end
if format == "vst3" then kind = ARDOUR.PluginType.VST3 end
local fx = ARDOUR.LuaAPI.new_plugin(s, "Kiv Maximizer", kind, "")
assert(not fx:isnil(), "Kiv Maximizer not found (VST 2 and VST 3: scan it first; LV2: LV2_PATH)")
assert(track:add_processor_by_index(fx, 0, nil, true) == 0, "could not insert the plug-in")

for index, value in string.gmatch(env("KIV_PARAMS"), "(%d+)=([^,]+)") do
  assert(ARDOUR.LuaAPI.set_processor_param(fx, tonumber(index), tonumber(value)),
         "could not set parameter " .. index)
end

-- A VST 3 plug-in learns of the values with its next process call, and its component state, which
-- the session saves, holds them only after that: Ardour 7 saves at once, so let it run first.
if format == "vst3" then ARDOUR.LuaAPI.usleep(500000) end

s:save_state("", false, false, false, false, false)
close_session()
print("KIV session saved")
