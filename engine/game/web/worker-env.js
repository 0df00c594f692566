// worker-env
