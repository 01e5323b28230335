#!/usr/bin/env python3
# web/stamp-service-worker.py TEMPLATE SITE: writes SITE/service-worker.js from TEMPLATE with
# every file of the site and its SHA-256, and the version: a digest of all of them, so a
# changed site is a new version. The compressed copies (.br, .gz) are the same files.
import hashlib, json, os, sys

template, site = sys.argv[1:]
files = sorted(f for f in os.listdir(site)
               if f != "service-worker.js" and not f.endswith((".br", ".gz")))
digests = {}
for name in files:
    digests[name] = hashlib.sha256(open(os.path.join(site, name), "rb").read()).hexdigest()
version = hashlib.sha256()
for name in files:
    version.update(name.encode() + b"\0" + digests[name].encode())
# The site's address itself serves the start page.
digests = {"./": digests["index.html"], **digests}
text = open(template, encoding="utf-8").read()
text = text.replace("@VERSION@", version.hexdigest()[:16]).replace("@FILES@", json.dumps(digests, indent=1))
open(os.path.join(site, "service-worker.js"), "w", encoding="utf-8").write(text)
