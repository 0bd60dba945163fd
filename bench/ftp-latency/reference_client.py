#!/usr/bin/python3
"""The floor of a publish: the protocol steps only, with Python's ftplib, no checks.

    reference_client.py HOST PORT USER PASSWORD UPLOAD_FOLDER VERSION

Logs in, finds the version marker, uploads every dbPost_*.zip as <name>_2, moves each
published archive into old/ and gives the new one its name, renames the marker, stores
version.txt and says goodbye. Prints "seconds=<s>" (the time from connecting to the end).
"""
import ftplib
import io
import os
import sys
import time

host, port, user, password, folder, version = sys.argv[1:7]
port = int(port)
download = "/public_html/download/zipcode2"
archives = download + "/db"
names = sorted(n for n in os.listdir(folder) if n.startswith("dbPost_") and n.endswith(".zip"))

start = time.monotonic()
ftp = ftplib.FTP()
ftp.connect(host, port)
ftp.login(user, password)
marker = next(n.rsplit("/", 1)[-1] for n in ftp.nlst(download) if n.rsplit("/", 1)[-1].startswith("ver_"))
for name in names:
    with open(os.path.join(folder, name), "rb") as f:
        ftp.storbinary(f"STOR {archives}/{name}_2", f, blocksize=65536)
for name in names:
    ftp.rename(f"{archives}/{name}", f"{archives}/old/{name}")
    ftp.rename(f"{archives}/{name}_2", f"{archives}/{name}")
ftp.rename(f"{download}/{marker}", f"{download}/ver_{version.replace('-', '_')}.txt")
ftp.storbinary(f"STOR {download}/version.txt", io.BytesIO(version.encode() + b"\r\n"))
ftp.quit()
print(f"seconds={time.monotonic() - start:.3f}")
