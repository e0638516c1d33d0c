-- Builds a session of plug-in instances in a headless Ardour 7 (ardour7-lua, dummy
-- backend, transport stopped) and times what a user's edits cost there: removing the
-- instances one at a time and, optionally, saving the session and saving and loading a
-- preset per instance. Settings come from the environment:
--   ARD_DIR      fresh folder for the session (must not exist)
--   ARD_N        tracks, one instance each (default 64)
--   ARD_PLUGIN   plug-in name or URI; ARD_TYPE "LV2" (default) or "VST3"
--   ARD_EXTRA    optional LV2 URI of a second plug-in put after the first on every track
--   ARD_REMOVE   which plug-in of a track to remove: 0 (default) the first, 1 the second
--   ARD_STATE    "1": save the session twice and save and load a preset on every
--                instance before the removals (ARD_PRESET_LOAD=0 leaves out the loads:
--                Ardour 7.3 deadlocks in a VST3 user preset's load when the plug-in
--                calls restartComponent from setComponentState, fixed in Ardour 7.4)
--   ARD_RELOAD   "1": then save, close and load the session again (timed) and remove
--                the instances of the loaded session
--   ARD_REGISTRY "1": print the size of Ardour's control registry and the removed
--                instance's controls with every removal (not for timing: the Lua copy
--                of the registry holds a reference to every control until it is
--                collected, which changes what a removal does)
--   ARD_BLOCK    block size (default 1024); ARD_SETTLE seconds before the removals (2);
--                ARD_GAP seconds between removals (0.2)
-- Lines starting with RESULT, REMOVE, CONTROLS and STATE carry the figures; MARK lines
-- carry g_get_monotonic_time() in microseconds, to line up with a call log.
local n      = tonumber (os.getenv ("ARD_N") or "64")
local dir    = assert (os.getenv ("ARD_DIR"), "ARD_DIR not set")
local uri    = assert (os.getenv ("ARD_PLUGIN"), "ARD_PLUGIN not set")
local kind   = os.getenv ("ARD_TYPE") or "LV2"
local extra  = os.getenv ("ARD_EXTRA")
local victim = tonumber (os.getenv ("ARD_REMOVE") or "0")
local settle = tonumber (os.getenv ("ARD_SETTLE") or "2")
local gap    = tonumber (os.getenv ("ARD_GAP") or "0.2")
local ptype  = (kind == "VST3") and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2

local function now_us () return ARDOUR.LuaAPI.monotonic_time () end
local function mark (what) print (string.format ("MARK %.1f %s", now_us (), what)) end

local function median (t)
	local s = {}
	for i, v in ipairs (t) do s[i] = v end
	table.sort (s)
	local m = #s
	if m == 0 then return 0 end
	return (m % 2 == 1) and s[(m + 1) / 2] or 0.5 * (s[m / 2] + s[m / 2 + 1])
end

local function add_plugin (r, id, t, index)
	local p = ARDOUR.LuaAPI.new_plugin (Session, id, t, "")
	assert (not p:isnil (), "plug-in not found: " .. id)
	assert (r:add_processor_by_index (p, index, nil, true) == 0, "add failed")
end

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
AudioEngine:set_sample_rate (48000)
AudioEngine:set_buffer_size (tonumber (os.getenv ("ARD_BLOCK") or "1024"))
assert (AudioEngine:start (false) == 0, "engine did not start")
assert (create_session (dir, "removal", 48000), "no session")

local routes = {}
local t0 = now_us ()
for t in Session:new_audio_track (2, 2, nil, n, "T", ARDOUR.PresentationInfo.max_order,
                                  ARDOUR.TrackMode.Normal, true):iter () do
	local r = t:to_route ()
	add_plugin (r, uri, ptype, 0)
	if extra then add_plugin (r, extra, ARDOUR.PluginType.LV2, 1) end
	routes[#routes + 1] = r
end
print (string.format ("RESULT add_all_ms %.1f", (now_us () - t0) / 1000))

-- Host controls per instance: the parameters Ardour made controls for.
local counts = {}
for i, r in ipairs (routes) do
	local c = r:nth_plugin (0):to_automatable ():all_automatable_params ():size ()
	counts[c] = (counts[c] or 0) + 1
	print (string.format ("CONTROLS %d %s %d", i, r:name (), c))
end
for c, k in pairs (counts) do print (string.format ("RESULT controls %d on %d instances", c, k)) end

ARDOUR.LuaAPI.usleep (math.floor (settle * 1e6))
print (string.format ("RESULT block %d dsp_load %.1f", Session:get_block_size (), AudioEngine:get_dsp_load ()))

if os.getenv ("ARD_STATE") == "1" then
	for i = 1, 2 do
		mark ("save_state " .. i .. " begin")
		local a = now_us ()
		Session:save_state ("", false, false, false, false, false)
		print (string.format ("STATE session_save %d %.1f ms", i, (now_us () - a) / 1000))
		mark ("save_state " .. i .. " end")
	end
	local saves, loads = {}, {}
	for i, r in ipairs (routes) do
		local plugin = r:nth_plugin (0):to_insert ():plugin (0)
		mark ("preset_save " .. i .. " begin")
		local a = now_us ()
		local rec = plugin:save_preset ("removal-" .. i)
		saves[#saves + 1] = (now_us () - a) / 1000
		mark ("preset_save " .. i .. " end")
		if rec.valid and os.getenv ("ARD_PRESET_LOAD") ~= "0" then
			mark ("preset_load " .. i .. " begin")
			a = now_us ()
			plugin:load_preset (rec)
			loads[#loads + 1] = (now_us () - a) / 1000
			mark ("preset_load " .. i .. " end")
			plugin:remove_preset ("removal-" .. i)
		end
	end
	print (string.format ("STATE preset_save median %.2f ms max %.2f ms (%d)", median (saves),
	                      math.max (table.unpack (saves)), #saves))
	if #loads > 0 then
		print (string.format ("STATE preset_load median %.2f ms max %.2f ms (%d)", median (loads),
		                      math.max (table.unpack (loads)), #loads))
	end
	ARDOUR.LuaAPI.usleep (math.floor (settle * 1e6))
end

if os.getenv ("ARD_RELOAD") == "1" then
	Session:save_state ("", false, false, false, false, false)
	-- Ardour must hold the last references when the session closes.
	routes = nil
	collectgarbage ()
	close_session ()
	mark ("load_session 1 begin")
	local a = now_us ()
	assert (load_session (dir, "removal"), "session did not load")
	print (string.format ("STATE session_load %.1f ms", (now_us () - a) / 1000))
	mark ("load_session 1 end")
	routes = {}
	for t in Session:get_tracks ():iter () do routes[#routes + 1] = t:to_route () end
	print (string.format ("STATE reloaded %d tracks, %d controls on the first instance", #routes,
	                      routes[1]:nth_plugin (0):to_automatable ():all_automatable_params ():size ()))
	ARDOUR.LuaAPI.usleep (math.floor (settle * 1e6))
end

local times, total = {}, 0
for k, r in ipairs (routes) do
	local p = r:nth_plugin (victim)
	-- Every control Ardour holds sits in one registry, which each removed control searches.
	local registry, own = -1, -1
	if os.getenv ("ARD_REGISTRY") == "1" then
		registry = PBD.Controllable.registered_controllables ():size ()
		own = p:to_automatable ():all_automatable_params ():size ()
	end
	mark ("remove " .. k .. " begin")
	local a = now_us ()
	local rv = r:remove_processor (p, nil, true)
	local ms = (now_us () - a) / 1000
	mark ("remove " .. k .. " end")
	p = nil
	collectgarbage ()
	print (string.format ("REMOVE %d left %d %.2f ms rv %d registry %d own %d", k, #routes - k, ms, rv,
	                      registry, own))
	times[#times + 1] = ms
	total = total + ms
	ARDOUR.LuaAPI.usleep (math.floor (gap * 1e6))
end
print (string.format ("RESULT n %d median_ms %.2f total_ms %.1f min_ms %.2f max_ms %.2f", n,
                      median (times), total, math.min (table.unpack (times)), math.max (table.unpack (times))))
routes = nil
collectgarbage ()
mark ("close begin")
close_session ()
mark ("close end")
