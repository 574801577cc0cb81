# Installation profile for one workstation: kvhost install examples/workstation.profile
#
# One directive a line; '#' starts a comment. Host paths are absolute or relative to the folder
# of this file. Quote an argument that holds blanks with double quotes.
#
# The drives named here are the example tree beside this file (examples/workstation/), so that
#   kvhost install examples/workstation.profile --check
# shows what an installation would do without changing anything. A real installation changes
# the tree it runs on: copy the profile and name your workstation's folders in it.

# The drives of the workstation's OS/2 system, as folders of this machine. Either name the
# folder that holds the drive folders a, c, ... with "root", or name drives one by one (or both:
# a "drive" line wins over root's entry). For a real workstation, for example:
#   drive C /srv/os2/desk0042/c
#   drive A /srv/os2/install-source
# Drive C: (the boot drive) holds CONFIG.SYS, the NetWare client's folder with LSL.SYS and
# NET.CFG, and the adapter's address file KVRADVPD.DAT. Drive A: is the installation source:
# the countries file KVRADCTY.DAT, the frequency file KVRADFYL.DAT, the help library
# KVRIHPLB.HLP and kvdel's list KVRDEL.LST.
drive C workstation/c
drive A workstation/a

# The boot drive, whose CONFIG.SYS tells where the NetWare client lives (C when not given).
bootdrive C

# What the host publishes in the variable pool before the first exit:
#   QIPIFILEDIR  the adapter software's installation directory; NET.CFG is created there when
#                CONFIG.SYS leads to no LSL.SYS
#   QIPISESSION  the drive of the installation source, where kvsoft reads the countries and
#                frequency files (kvsecu always reads them from A:)
set QIPIFILEDIR=C:\KOVRAD
set QIPISESSION=A

# The installation's temporary files, laid from the installation source into C:\INSTTEMP.KVR
# before the first exit (the folder is made): the help library the dialogs' F1 shows, and the
# list of the files kvdel removes at the end. Each name is an OS/2 name or a host path.
lay A:\KVRIHPLB.HLP C:\INSTTEMP.KVR\KVRIHPLB.HLP
lay A:\KVRDEL.LST C:\INSTTEMP.KVR\KVRDEL.LST

# The exits, in this order (these four are the default when no "exit" line is given).
# kvdel takes the folder of the temporary files and the list of files to remove from it.
exit search
exit kvsoft
exit kvsecu
exit kvdel C:\INSTTEMP.KVR C:\INSTTEMP.KVR\KVRDEL.LST

# The answers for the two dialogs: with both lines the installation runs unattended. Without
# them the dialogs are shown in the terminal.
answers kvsoft answers/kvsoft.answers
answers kvsecu answers/kvsecu.answers
