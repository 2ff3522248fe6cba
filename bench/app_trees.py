#!/usr/bin/env python3
# The default axTree of each listed application, freshly started on the
# virtual desktop, side by side with a pyatspi walk of the same application
# (name, role, states and extents of every object, as a script would read
# them). Usage: bench/app_trees.py PATH-TO-deskhand [NAME…] (release build;
# NAMEs pick applications by part of their name), with the desktop's
# environment (scripts/desktop-up) and the accessibility bus on.
import json,subprocess,sys,time,os,tempfile,statistics
def helper():
    return subprocess.Popen([sys.argv[1]],stdin=subprocess.PIPE,stdout=subprocess.PIPE,text=True)
n=0
def call(p,m,params={}):
    global n; n+=1
    p.stdin.write(json.dumps({'id':n,'method':m,'params':params})+'\n'); p.stdin.flush()
    return json.loads(p.stdout.readline())
def pyatspi_walk(pid):
    code='''
import pyatspi,time,sys
pid=int(sys.argv[1])
app=[a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.get_process_id()==pid]
if not app: print(-1); sys.exit()
ts=[]
for i in range(5):
    t=time.time(); c=0
    def walk(o,d=0):
        global c
        if c>=400*20 or d>25: return
        for ch in o:
            if ch is None: continue
            c+=1
            try: ch.name; ch.getRoleName(); ch.getState(); ch.queryComponent().getExtents(0)
            except Exception: pass
            walk(ch,d+1)
    for top in app[0]:
        if top.getState().contains(pyatspi.STATE_ACTIVE) or True: walk(top)
    ts.append(time.time()-t)
ts.sort(); print(ts[len(ts)//2]*1000)
'''
    try:
        out=subprocess.run(['/usr/bin/python3','-c',code,str(pid)],capture_output=True,text=True,timeout=120).stdout.strip()
    except subprocess.TimeoutExpired:
        return float('inf')  # five walks took more than two minutes
    try: return float(out.splitlines()[-1])
    except Exception: return None
def kill_session(sid):
    for entry in os.listdir('/proc'):
        if not entry.isdigit(): continue
        try: stat=open(f'/proc/{entry}/stat').read()
        except OSError: continue
        # "pid (comm) state ppid pgrp session …"
        if int(stat[stat.rfind(')')+2:].split()[3])==sid:
            try: os.kill(int(entry),9)
            except ProcessLookupError: pass
PAGE='file://'+os.path.join(os.path.dirname(os.path.abspath(__file__)),'..','tests','desktop','pages','form.html')
print('| application | nodes shown | warm median (ms) | first, fresh helper (ms) | maxNodes 20 median (ms) | pyatspi walk median (ms) | ratio |')
print('|---|---|---|---|---|---|---|')
scratch=tempfile.mkdtemp()
with open(scratch+'/sheet.csv','w') as f:
    for row in range(2000): f.write(f'{row},name{row},{row*7}\n')
open(scratch+'/drawing.svg','w').write('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200"><rect width="80" height="80"/></svg>')
subprocess.run(['javac','-d',scratch,os.path.join(os.path.dirname(os.path.abspath(__file__)),'..','tests','desktop','pages','Form.java')])
def accept_import(h):
    # Calc opens a CSV behind its Text Import dialog: its OK is pressed first.
    start=time.time()
    while time.time()-start<90:
        for win in call(h,'windows').get('result',[]):
            if win.get('title','').startswith('Text Import'):
                r=call(h,'axTree',{'window':win['id']})
                ok=[n for n in r.get('result',{}).get('nodes',[]) if n.get('name')=='OK']
                if ok:
                    call(h,'axAction',{'ref':ok[0]['ref'],'action':'press'}); return
        time.sleep(0.5)
apps=[
 ('gtk3-widget-factory',['gtk3-widget-factory'],'Widget Factory'),
 ('gtk4-widget-factory',['env','GSK_RENDERER=cairo','gtk4-widget-factory'],'GTK Widget Factory'),
 ('featherpad (Qt 5)',['env','QT_ACCESSIBILITY=1','QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1','featherpad','--standalone'],'FeatherPad'),
 ('qt6ct (Qt 6)',['env','QT_ACCESSIBILITY=1','QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1','qt6ct'],'Qt6'),
 ('chromium',['chromium','--force-renderer-accessibility','--no-sandbox','--user-data-dir='+tempfile.mkdtemp(),'--no-first-run','--no-default-browser-check','--password-store=basic',PAGE],'Chromium'),
 ('firefox-esr',None,'Firefox'),
 ('libreoffice writer',['soffice','--writer','--norestore','--nologo','-env:UserInstallation=file://'+tempfile.mkdtemp()],'Writer'),
 ('libreoffice calc, 2,000-row sheet',['soffice','--calc','--norestore','--nologo','-env:UserInstallation=file://'+tempfile.mkdtemp(),scratch+'/sheet.csv'],'sheet.csv'),
 ('Swing form (java-atk-wrapper)',['java','-Djavax.accessibility.assistive_technologies=org.GNOME.Accessibility.AtkWrapper','-Djava.library.path=/usr/lib/x86_64-linux-gnu/jni','-cp','/usr/share/java/java-atk-wrapper.jar:'+scratch,'Form'],'Swing Form'),
 ('GIMP 2.10 (GTK 2)',['env','GTK_MODULES=gail:atk-bridge','gimp','--no-splash','--no-data'],'GNU Image Manipulation Program'),
 ('Kate (Qt 5, KDE Frameworks)',['env','QT_ACCESSIBILITY=1','QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1','kate','-n'],'Kate'),
 ('Inkscape 1.2 (GTK 3, large)',['inkscape',scratch+'/drawing.svg'],'drawing.svg'),
]
only=sys.argv[2:]
for name,argv,title in apps:
    if only and not any(o.lower() in name.lower() for o in only): continue
    if argv is None:
        prof=tempfile.mkdtemp(); open(prof+'/user.js','w').write('user_pref("browser.startup.homepage_override.mstone","ignore");user_pref("startup.homepage_welcome_url","");user_pref("browser.aboutwelcome.enabled",false);user_pref("browser.startup.page",0);\n')
        argv=['firefox-esr','--no-remote','--profile',prof,PAGE]
    proc=subprocess.Popen(argv,stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL,start_new_session=True)
    h=helper(); call(h,'requestPermissions',{'grant':'accessibility'})
    if title=='sheet.csv': accept_import(h)
    w=None; start=time.time(); first=None
    while time.time()-start<60 and first is None:
        for win in call(h,'windows').get('result',[]):
            if title in win.get('title','') or title in win.get('app',''): w=win
        if w:
            t=time.time(); r=call(h,'axTree',{'window':w['id']}); dt=(time.time()-t)*1000
            if 'result' in r and len(r['result']['nodes'])>5: first=dt
        time.sleep(0.3)
    time.sleep(3)
    # a fresh helper for the "first" (set-up included) figure
    h2=helper(); call(h2,'requestPermissions',{'grant':'accessibility'}); t=time.time(); r=call(h2,'axTree',{'window':w['id']}); firstfresh=(time.time()-t)*1000; h2.stdin.close()
    ts=[]
    for i in range(15):
        t=time.time(); r=call(h,'axTree',{'window':w['id']}); ts.append((time.time()-t)*1000)
    nodes=len(r['result']['nodes']) if 'result' in r else r
    if 'result' in r and r['result']['truncated']: nodes=f'{nodes} (truncated)'
    med=statistics.median(ts)
    small=[]
    for i in range(15):
        t=time.time(); call(h,'axTree',{'window':w['id'],'maxNodes':20}); small.append((time.time()-t)*1000)
    walk=pyatspi_walk(w['pid'])
    print(f"| {name} | {nodes} | {med:.1f} | {firstfresh:.1f} | {statistics.median(small):.1f} | {walk if walk is None else ('> 24000 (timed out)' if walk==float('inf') else round(walk,1))} | {'' if not walk or walk==float('inf') else round(walk/med,1)} |", flush=True)
    h.stdin.close()
    # Its whole session (started with one of its own): soffice.bin and GIMP's
    # plug-ins leave the first process group, and by name this would end the
    # same programs of other desktops on the machine too.
    kill_session(proc.pid)
    time.sleep(1)
