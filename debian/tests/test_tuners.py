"""The installed scanner and quartz2 tools doing their main job under the
receiver's device stand-ins: a steps scan over the DVB stand-in's one
transponder, the cable search and a terrestrial tuning under the quartz2
driver stand-in."""

import subprocess

import delivery


def run(argv, stand_in=None, env=None):
    full_env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", **(env or {})}
    if stand_in:
        full_env["LD_PRELOAD"] = stand_in
    result = subprocess.run(argv, env=full_env, capture_output=True, text=True, timeout=300,
                            stdin=subprocess.DEVNULL)
    assert result.returncode == 0, (argv, result.returncode, result.stderr[-3000:])
    return result


def test_scanner_version():
    assert run(["zyn-blindscan", "--versiune"]).stdout == delivery.VERSION_LINE


def test_scanner_steps_scan_under_the_dvb_stand_in(test_file, tmp_path):
    receiver = tmp_path / "receiver.txt"
    receiver.write_text(delivery.SCAN_RECEIVER)
    (tmp_path / "root").mkdir()
    result = run(["zyn-blindscan", *delivery.SCAN_ARGS], test_file("libzyn-sim-dvb.so"), {
        "ZYN_DVBSIM": str(receiver), "ZYN_DVBSIM_ROOT": str(tmp_path / "root"),
        "ZYN_DVBSIM_CLOCK": "virtual"})
    delivery.check_scan_lines(result.stdout)


def test_quartz2_tools_under_their_driver_stand_in(test_file, tmp_path):
    driver = tmp_path / "qz2.txt"
    driver.write_text(delivery.QUARTZ2_DRIVER)
    stand_in, env = test_file("libzyn-sim-qz2.so"), {"ZYN_QZ2_SIM": str(driver)}
    delivery.check_cable_answers(run(["zelmar_quartz2_c"], stand_in, env).stderr)
    answer = run(["zelmar_quartz2_t", *delivery.TERRESTRIAL_ARGS], stand_in, env).stderr
    assert answer == delivery.TERRESTRIAL_ANSWER
