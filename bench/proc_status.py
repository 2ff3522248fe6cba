# A field of a process's /proc status (VmRSS:, VmHWM:…), in kB; -1 when absent.
def status(pid, field):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field):
            return int(line.split()[1])
    return -1
