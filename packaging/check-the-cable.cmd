@echo off
rem "Check the cable" of the Start menu: every port the system lists, tried
rem with the engine the owner names, in a console that stays until a key.
setlocal EnableDelayedExpansion
echo Which engine is it?  1 16V NA   2 16V Turbo   3 20V NA   4 20V Turbo
:ask
set choice=
set /p choice=Type 1 to 4, or press Enter for 16V NA: 
if "!choice!"=="" set choice=1
set engine=
if "!choice!"=="1" set engine=16v-na
if "!choice!"=="2" set engine=16v-turbo
if "!choice!"=="3" set engine=20v-na
if "!choice!"=="4" set engine=20v-turbo
if not defined engine goto ask
echo.
"%~dp0dashvane-cli.exe" --engine !engine! check
echo.
pause
