-- Ardour's own view of the Kelvane LV2, headless (ardour7-lua). Run by ardour_session_check.sh,
-- which sets KV_DIR (a fresh folder) and LV2_PATH (the built bundle's folder).
-- Prints one line per check: "ok ..." or "FAIL ...", and "done" at the end.
local dir = os.getenv("KV_DIR")
local uri = "https://tova.audio/plugins/kelvane"
local failures = 0

local function check(cond, what)
	if cond then print("ok   " .. what) else print("FAIL " .. what); failures = failures + 1 end
end

-- A control input by its port name: its place among the controls (what Ardour's Lua
-- parameter calls take) and its port index.
local function find_param(pi, name)
	local plug = pi:plugin(0)
	local n = 0
	for port = 0, plug:parameter_count() - 1 do
		if plug:parameter_is_control(port) then
			if plug:parameter_is_input(port) and plug:parameter_label(port) == name then return n, port end
			n = n + 1
		end
	end
	return nil, nil
end

local function value(pi, name)
	local n = find_param(pi, name)
	local v, ok = ARDOUR.LuaAPI.get_plugin_insert_param(pi, n, ok)
	return v
end

local function wait_rolling(seconds)
	Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	sleep(seconds)
end

-- 1. A new session with Kelvane on a track: Ardour shows the plug-in's own values.
create_session(dir .. "/kv", "kv", 48000)
local track = Session:new_audio_track(2, 2, nil, 1, "K", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
check(not proc:isnil(), "the LV2 loads")
track:add_processor_by_index(proc, 0, nil, true)
local pi = proc:to_insert()

local controls = 0
local plug = pi:plugin(0)
for port = 0, plug:parameter_count() - 1 do
	if plug:parameter_is_control(port) and plug:parameter_is_input(port) then controls = controls + 1 end
end
print("     control inputs: " .. controls)
check(controls >= 162, "every parameter is a control Ardour knows")
local freq = value(pi, "C1 Freq")
print("     C1 Freq = " .. tostring(freq) .. ", C1 Mix = " .. tostring(value(pi, "C1 Mix")))
check(freq ~= nil and freq > 20, "Ardour shows the plug-in's frequency, not 0")

-- 2. A change Ardour makes reaches the saved and reloaded session.
local n = find_param(pi, "C1 Freq")
ARDOUR.LuaAPI.set_plugin_insert_param(pi, n, 440)
Session:save_state("", false, false, false, false, false)

-- 3. Play automation on a parameter, rolling: Ardour plays it into the plug-in's port. (Its Lua
-- has no view of the session's modified flag: the window title shows it, see the GUI check.)
local _, port = find_param(pi, "C1 Mix")
local ac = pi:to_automatable():automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, port), false)
local al = ac:alist()
local sr = Session:nominal_sample_rate()
for i = 0, 20 do
	al:add(Temporal.timepos_t(i * sr / 4), (i % 2 == 0) and 0.1 or 0.9, false, true)
end
ac:set_automation_state(ARDOUR.AutoState.Play)
wait_rolling(1.5)
check(Session:transport_rolling(), "rolling with automation playing")
local mix = value(pi, "C1 Mix")
print("     C1 Mix while playing = " .. tostring(mix))
check(mix ~= nil and (math.abs(mix - 0.1) < 0.01 or math.abs(mix - 0.9) < 0.01 or (mix > 0.1 and mix < 0.9)), "the automation plays into the port")
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(0.5)
Session:save_state("", false, false, false, false, false)
close_session()

-- 4. The reloaded session holds the value.
load_session(dir .. "/kv", "kv")
local track2 = Session:get_remote_nth_route(0)
local pi2 = track2:nth_plugin(0):to_insert()
local f2 = value(pi2, "C1 Freq")
print("     reloaded C1 Freq = " .. tostring(f2))
check(f2 ~= nil and math.abs(f2 - 440) < 0.5, "the reloaded session holds Ardour's change")
close_session()

print(failures == 0 and "done" or ("done, " .. failures .. " failed"))
