# The X server wrapper of the window scripts, in ZRV_XVFB_RUN. xvfb-run -a takes the first free
# display number from where it starts, and two runs started together from the same number can
# both take it; each script starts from a number of its own (from its name, 150 to 949), far
# from the low numbers the IDE tests' servers pick for themselves (-displayfd).
find_program(XVFB_RUN xvfb-run REQUIRED)
string(MD5 zrv_xvfb_digest "${SCRIPT}")
string(SUBSTRING "${zrv_xvfb_digest}" 0 6 zrv_xvfb_hex)
math(EXPR zrv_xvfb_start "0x${zrv_xvfb_hex} % 800 + 150")
set(ZRV_XVFB_RUN "${XVFB_RUN}" -a -n ${zrv_xvfb_start} -s "-screen 0 1280x1024x24")
