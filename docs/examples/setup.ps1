# Lantern Isle's setup on Windows, as Tamsel runs it: in the project's own folder, with the
# player's game folder and the ticked targets as arguments. It reports its steps as
# "[n/m] label" lines and, when it fails, one "Setup stopped: <reason>" line and a non-zero
# exit code.
param(
  [Parameter(Mandatory = $true)][string]$Game,
  [string]$Targets = ""
)
$ErrorActionPreference = "Stop"

# Any command that fails ends the setup with a reason that Tamsel shows the player.
$step = "starting"
trap {
  Write-Output "Setup stopped: $step failed ($($_.Exception.Message))"
  exit 1
}

Write-Output "[1/3] Checking the game files"
$step = "checking the game files"
$pak = Join-Path $Game "data\lantern.pak"
if (-not (Test-Path -LiteralPath $pak)) {
  Write-Output "Setup stopped: $Game has no data\lantern.pak"
  exit 3
}

$shown = if ($Targets) { $Targets } else { "native" }
Write-Output "[2/3] Building for $shown"
$step = "building"
New-Item -ItemType Directory -Force -Path "build" | Out-Null
# A real port compiles here; the game's data stays where it is and is only read.
Copy-Item -LiteralPath $pak -Destination "build"
foreach ($target in ($Targets -split "," | Where-Object { $_ })) {
  Write-Output "  target $target"
}

Write-Output "[3/3] Writing the launcher"
$step = "writing the launcher"
$launcher = "@echo off`r`ncd /d `"%~dp0build`"`r`nstart `"`" lantern-isle.exe %*`r`n"
Set-Content -LiteralPath "Lantern Isle (recomp).cmd" -Value $launcher -NoNewline -Encoding ASCII
exit 0
