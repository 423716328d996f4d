# Test suites whose tests each run in a process of their own: they rely on a
# fresh process (global state of the program, the first start of something).
set(PELMIO_TEST_ALONE_SUITES
)
