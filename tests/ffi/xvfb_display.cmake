# The X server wrapper of the window scripts, in ZRV_XVFB_RUN. xvfb-run -a takes the first free
# display number from where it starts, and two runs started together from the same number can
# both take it; each script starts from a number of its own (from its name, 1000 to 1799), apart
# from the numbers the test helpers of tests/support claim (140 to 799) and from the ones the
# wrapper of the on-screen Qt tests claims (1800 and up): a server started outside the claims on
# a claimed number makes the claimant's own server fail, and its tests then talk to a display
# that goes away with the other run.
find_program(XVFB_RUN xvfb-run REQUIRED)
string(MD5 zrv_xvfb_digest "${SCRIPT}")
string(SUBSTRING "${zrv_xvfb_digest}" 0 6 zrv_xvfb_hex)
math(EXPR zrv_xvfb_start "0x${zrv_xvfb_hex} % 800 + 1000")
set(ZRV_XVFB_RUN "${XVFB_RUN}" -a -n ${zrv_xvfb_start} -s "-screen 0 1280x1024x24")
