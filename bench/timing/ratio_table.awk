# Prints the ratio table from the measures of one comparison run: the files native.txt,
# dll.txt and commands.txt, of lines "KIND NAME VALUE", VALUE in nanoseconds per pixel.
# A goal is a largest ratio to the peer, a largest ratio to a memcpy of the picture at
# the filter's depth, or a largest pass time; "-" where there is none.

# row(filter, our case, depth, peer label, peer, peer goal, memcpy goal, pass goal)
function row(label, ours, depth, peerLabel, peer, peerGoal, memcpyGoal, passGoal) {
    rows++
    rowLabel[rows] = label; rowOurs[rows] = ours; rowDepth[rows] = depth
    rowPeerLabel[rows] = peerLabel; rowPeer[rows] = peer
    rowPeerGoal[rows] = peerGoal; rowMemcpyGoal[rows] = memcpyGoal; rowPassGoal[rows] = passGoal
}

# Two decimals, two significant digits for the smallest figures and none for the largest.
function number(x,    exponent) {
    if (x >= 100) return sprintf("%.0f", x)
    if (x >= 0.1 || x <= 0) return sprintf("%.2f", x)
    exponent = log(x) / log(10)
    return sprintf("%." (1 - int(exponent) + (exponent < int(exponent))) "f", x)
}

function figure(key) { return key in value ? number(value[key]) : "n/a" }

function ratio(top, bottom) {
    return (top in value) && (bottom in value) && value[bottom] > 0 ? number(value[top] / value[bottom]) : "n/a"
}

function goalText(i,    parts) {
    parts = ""
    if (rowPeerGoal[i] != "-") parts = "<= " rowPeerGoal[i] " x peer"
    if (rowMemcpyGoal[i] != "-") parts = parts (parts == "" ? "" : ", ") "<= " rowMemcpyGoal[i] " x memcpy"
    if (rowPassGoal[i] != "-") parts = parts (parts == "" ? "" : ", ") "<= " rowPassGoal[i] " ns"
    return parts == "" ? "-" : parts
}

# "yes" when every goal of the row holds for this build's figures, "no" when one fails.
function met(i, build,    pass, peer, memcpy) {
    if (goalText(i) == "-") return "-"
    pass = build " pass " rowOurs[i]
    peer = "peer " rowPeer[i]
    memcpy = build " memcpy " rowDepth[i]
    if (!(pass in value)) return "n/a"
    if (rowPeerGoal[i] != "-") {
        if (!(peer in value)) return "n/a"
        if (value[pass] > rowPeerGoal[i] * value[peer]) return "no"
    }
    if (rowMemcpyGoal[i] != "-") {
        if (!(memcpy in value)) return "n/a"
        if (value[pass] > rowMemcpyGoal[i] * value[memcpy]) return "no"
    }
    if (rowPassGoal[i] != "-" && value[pass] > rowPassGoal[i]) return "no"
    return "yes"
}

BEGIN {
    row("RankOrderFilter minimum, 24-bit", "rank-minimum-24", 24, "OpenCV erode 3x3", "opencv-erode-24", 0.7, 1.5, "-")
    row("RankOrderFilter maximum, 24-bit", "rank-maximum-24", 24, "OpenCV dilate 3x3", "opencv-dilate-24", 0.7, 1.5, "-")
    row("RankOrderFilter middle, 24-bit", "rank-middle-24", 24, "OpenCV medianBlur 3", "opencv-median-blur-3-24", 0.8, 1.5, "-")
    row("RankOrderFilter minimum, 32-bit", "rank-minimum-32", 32, "OpenCV erode 3x3", "opencv-erode-32", 0.7, 1.5, "-")
    row("RankOrderFilter maximum, 32-bit", "rank-maximum-32", 32, "OpenCV dilate 3x3", "opencv-dilate-32", 0.7, 1.5, "-")
    row("RankOrderFilter middle, 32-bit", "rank-middle-32", 32, "OpenCV medianBlur 3", "opencv-median-blur-3-32", 0.8, 1.5, "-")
    row("Twirl 90", "twirl-90", 32, "OpenCV twirl maps + remap", "opencv-twirl-90", 0.5, "-", "-")
    row("Twirl 90", "twirl-90", 32, "ImageMagick -swirl 90", "magick-swirl-90", "-", "-", "-")
    row("SurfaceWave 10", "surface-wave-10", 32, "ImageMagick -wave 25x250", "magick-wave-25x250", 0.15, "-", "-")
    for (brush = 1; brush <= 5; brush += 2) {
        row("OilPaintFilter " brush ", smoothness 255", "oil-paint-" brush "-255", 24,
            "ImageMagick -paint " brush, "magick-paint-" brush, 0.1, "-", "-")
        row("OilPaintFilter " brush ", smoothness 255", "oil-paint-" brush "-255", 24,
            "GEGL oilify " brush, "gegl-oilify-" brush, 0.1, "-", "-")
    }
    row("WaterDrops 40 / 500, 24-bit", "water-drops-40-500-24", 24, "-", "-", "-", "-", 1.5)
    row("WaterDrops 40 / 500, 32-bit", "water-drops-40-500-32", 32, "-", "-", "-", "-", 1.5)
    row("RedEyeReduction 40, 24-bit", "red-eye-40-24", 24, "-", "-", "-", "-", 1.5)
    row("RedEyeReduction 40, 32-bit", "red-eye-40-32", 32, "-", "-", "-", "-", 1.5)
}

FNR == 1 { source = FILENAME; sub(/\.txt$/, "", source) }
# Lines from the Windows program end in a carriage return.
{ sub(/\r$/, "") }
$1 == "picture" { picture[source] = $2 " " $3 " " $4; next }
# Peers are measured once, whichever program or script measured them.
$1 == "peer" { value["peer " $2] = $3; next }
{ value[source " " $1 " " $2] = $3 }

END {
    print "| filter | pass native | road native | pass DLL | road DLL | peer | peer | ours / peer native | ours / peer DLL | ours / memcpy native | ours / memcpy DLL | goal | met native, DLL |"
    print "|---|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|---|---|"
    for (i = 1; i <= rows; i++) {
        native = "native pass " rowOurs[i]
        dll = "dll pass " rowOurs[i]
        peer = "peer " rowPeer[i]
        noPeer = rowPeer[i] == "-"
        printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s, %s |\n", rowLabel[i],
            figure(native), figure("native road " rowOurs[i]), figure(dll), figure("dll road " rowOurs[i]),
            rowPeerLabel[i], noPeer ? "-" : figure(peer), noPeer ? "-" : ratio(native, peer), noPeer ? "-" : ratio(dll, peer),
            ratio(native, "native memcpy " rowDepth[i]), ratio(dll, "dll memcpy " rowDepth[i]),
            goalText(i), met(i, "native"), met(i, "dll")
    }
    print ""
    print "| the same picture | native | DLL |"
    print "|---|---:|---:|"
    for (depth = 24; depth <= 32; depth += 8) {
        printf "| memcpy, %d-bit | %s | %s |\n", depth, figure("native memcpy " depth), figure("dll memcpy " depth)
        printf "| road with a fresh result picture, %d-bit | %s | %s |\n", depth, figure("native fresh-road " depth),
            figure("dll fresh-road " depth)
    }
    split("magick-none-24 magick-none-32 gegl-none-24", none, " ")
    for (i = 1; i <= 3; i++)
        printf "| %s: no operation, subtracted from its peers | %s | - |\n", none[i], figure("commands command-none " none[i])
    print ""
    print "Medians in ns per pixel, one thread. The road is the host's share of a call, with a recycled result"
    print "picture; the pass is the whole call less its road. Peers ran natively."
    if (("native" in picture) && ("dll" in picture) && picture["native"] != picture["dll"])
        print "WARNING: the native and the DLL timing painted different pictures: " picture["native"] " / " picture["dll"]
}
