#!/usr/bin/env bash
# Runs what the documentation shows and compares it with what the tool does.
#
#   bash check_docs.sh <path-to-kelv> <source-folder> [document.md ...]
#
# Without documents, every docs/*.md of the source folder and the README are checked.
# Every relative link must lead to a file, and its anchor to a heading there. Each
# document gets a scratch folder holding a copy of examples/; its blocks are handled
# in order:
#
# - A fenced block after a line "<!-- file: PATH -->" shows a whole file. When
#   PATH exists in the source folder, the block must equal it; otherwise the block is
#   written to PATH in the scratch folder, for the commands that follow.
# - A fenced block after "<!-- excerpt: PATH -->" must occur, as consecutive
#   whole lines, in the file PATH of the source folder.
# - A block tagged c, asm, kasm or kelv (a program) must carry one of these two marks,
#   so no program is shown that is not checked.
# - A block tagged console is a terminal session: "$ " starts a command, run by bash
#   in the scratch folder with `kelv` on the PATH; lines "> " that follow a command
#   are what the user types (its standard input, without the "> "); every other line
#   is the output the command prints, standard output and standard error together.
#   Time stamps, the revision and the build date are replaced by fixed texts on both
#   sides, and blanks at line ends are ignored.
# Other blocks (text, sh) are not looked at.
#
# A table with a column "example" (the failure tables of results.md) is checked row by
# row: every row must have an example, and each example must end with the row's exit
# status and a message that the row's message fits.
#
# - An example is a code span, or several joined by "<br>", one line each; other text
#   between code spans separates examples. "$ " starts a command, run by bash in the
#   scratch folder as a console command is. Any other example is a program: its lines
#   are written to the file that the table's command names (the word "example.EXT"),
#   and that command runs it. The table's command is given by the last line before the
#   table that says "run as `COMMAND`".
# - The message of a run is its last line on standard error that begins with
#   "[ERROR]", after "[ERROR] " or "[ERROR]: (code) ".
# - A message cell is the message's text: the code spans are literal text, in order;
#   text between them (a placeholder such as "name", or "...") stands for any text; a
#   remark in parentheses ends the message, the rest of the cell is not read.
# - A table with the columns "status" and "meaning" but no "example" sums the
#   failures up: every status it names other than 0 must be the status of an example
#   row of the same document, and every status of an example row must be in it.
# - With KELV_DOCS_NO_MEMORY_LIMIT set (a sanitizer build, which needs more address
#   space than a limit leaves), an example that sets `ulimit` is skipped.

set -u

if [[ $# -lt 2 ]]; then
    echo "usage: $0 <path-to-kelv> <source-folder> [document.md ...]" >&2
    exit 2
fi
KELV=$(realpath -- "$1")
SOURCE=$(realpath -- "$2")
shift 2
if [[ ! -x $KELV ]]; then
    echo "kelv executable not found: $KELV" >&2
    exit 2
fi
documents=("$@")
if [[ ${#documents[@]} -eq 0 ]]; then
    documents=("$SOURCE"/docs/*.md "$SOURCE/README.md")
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/bin"
ln -s "$KELV" "$WORK/bin/kelv"

normalize() {
    sed -E \
        -e 's/^\[[0-9]{3,}\.[0-9]{3}\]/[TTT.ttt]/' \
        -e 's/revision [0-9a-f]{8}/revision XXXXXXXX/' \
        -e 's/^Built on .* at [0-9]{2}:[0-9]{2}:[0-9]{2}$/Built on DATE at TIME/' \
        -e 's/^Copyright \(c\) .*$/Copyright (c) NOTICE/' \
        -e 's/[[:space:]]+$//'
}

failed=0
commands=0
files=0
links=0
examples=0
skipped=0
declare -A ROW_STATUSES=() SUMMARY_STATUSES=()

problem() {
    echo "FAIL $1"
    failed=$((failed + 1))
}

# Runs one command of a console block and compares its output.
run_command() {
    local where=$1 command=$2 input=$3 expected=$4
    commands=$((commands + 1))
    printf '%s' "$input" >"$WORK/stdin"
    printf '%s' "$expected" | normalize >"$WORK/expected"
    (cd "$SCRATCH" && PATH="$WORK/bin:$PATH" timeout 60 bash -c "$command" <"$WORK/stdin" 2>&1) |
        normalize >"$WORK/actual"
    if ! cmp -s "$WORK/expected" "$WORK/actual"; then
        problem "$where: \$ $command"
        diff -u --label shown --label actual "$WORK/expected" "$WORK/actual" | sed 's/^/  /'
    fi
}

# A console block: commands, their typed input and their output.
check_console() {
    local where=$1 block=$2
    local command="" input="" expected="" started=0 line
    while IFS= read -r line; do
        if [[ $line == '$ '* ]]; then
            ((started)) && run_command "$where" "$command" "$input" "$expected"
            command=${line#'$ '} input="" expected="" started=1
        elif ((!started)); then
            problem "$where: console block does not start with a command: $line"
            return
        elif [[ $line == '> '* ]]; then
            input+="${line#'> '}"$'\n'
        elif [[ $line == '>' ]]; then
            input+=$'\n'
        else
            expected+="$line"$'\n'
        fi
    done <<<"$block"
    ((started)) && run_command "$where" "$command" "$input" "$expected"
}

# A block marked as a whole file or as an excerpt of one.
check_file_block() {
    local where=$1 mark=$2 path=$3 block=$4
    files=$((files + 1))
    printf '%s\n' "$block" >"$WORK/block"
    if [[ $mark == excerpt ]]; then
        if [[ ! -f $SOURCE/$path ]]; then
            problem "$where: excerpt of a missing file: $path"
        elif ! awk 'NR == FNR { block[++lines] = $0; next }
                    { text[++count] = $0 }
                    END {
                        for (first = 1; first + lines - 1 <= count; ++first) {
                            same = 1
                            for (i = 1; i <= lines && same; ++i) same = text[first + i - 1] == block[i]
                            if (same) exit 0
                        }
                        exit 1
                    }' "$WORK/block" "$SOURCE/$path"; then
            problem "$where: the excerpt does not occur in $path"
        fi
        return
    fi
    if [[ -f $SOURCE/$path ]]; then
        if ! cmp -s "$WORK/block" "$SOURCE/$path"; then
            problem "$where: the block differs from $path"
            diff -u --label shown --label "$path" "$WORK/block" "$SOURCE/$path" | sed 's/^/  /'
        fi
    fi
    mkdir -p "$(dirname -- "$SCRATCH/$path")"
    cp -- "$WORK/block" "$SCRATCH/$path"
}

# The cells of a table row, trimmed; "\|" is a "|" inside a cell.
table_cells() {
    local row=${1//\\|/$'\x01'} cell
    row=${row#*|}
    row=${row%|*}
    cells=()
    while IFS= read -r -d '|' cell; do
        cell=${cell//$'\x01'/|}
        cell=${cell#"${cell%%[![:space:]]*}"}
        cell=${cell%"${cell##*[![:space:]]}"}
        cells+=("$cell")
    done <<<"$row|"
}

# The glob pattern of a message cell.
message_pattern() {
    local rest=$1 pattern="" text literal
    while [[ $rest =~ ^([^\`]*)\`([^\`]*)\`(.*)$ ]]; do
        text=${BASH_REMATCH[1]} literal=${BASH_REMATCH[2]} rest=${BASH_REMATCH[3]}
        if [[ $text == *'('* ]]; then
            [[ -n ${text%%'('*} && ${text%%'('*} =~ [^[:space:]] ]] && pattern+='*'
            printf '%s' "$pattern"
            return
        fi
        [[ $text =~ [^[:space:]] ]] && pattern+='*'
        literal=${literal//\\/\\\\}
        literal=${literal//\*/\\*}
        literal=${literal//\?/\\?}
        literal=${literal//\[/\\[}
        pattern+=$literal
    done
    [[ ${rest%%'('*} =~ [^[:space:]] ]] && pattern+='*'
    printf '%s' "$pattern"
}

# The examples of a cell, one per element of `cell_examples`, lines joined by newlines.
cell_examples() {
    local rest=$1 text span current="" open=0
    cell_examples=()
    while [[ $rest =~ ^([^\`]*)\`([^\`]*)\`(.*)$ ]]; do
        text=${BASH_REMATCH[1]} span=${BASH_REMATCH[2]} rest=${BASH_REMATCH[3]}
        if ((open)) && [[ $text =~ ^[[:space:]]*\<br\>[[:space:]]*$ ]]; then
            current+=$'\n'"$span"
        else
            ((open)) && cell_examples+=("$current")
            current=$span open=1
        fi
    done
    ((open)) && cell_examples+=("$current")
}

# Runs one example of a failure table row and compares the outcome with the row.
run_example() {
    local where=$1 example=$2 status=$3 pattern=$4 command file
    if [[ $example == '$ '* ]]; then
        command=${example#'$ '}
    elif [[ -z $TABLE_COMMAND ]]; then
        problem "$where: a program example, but no line before the table says \"run as \`COMMAND\`\""
        return
    else
        command=$TABLE_COMMAND
        file=$(grep -o -E '(^| )example\.[A-Za-z]+( |$)' <<<"$command" | head -n 1 | tr -d ' ')
        if [[ -z $file ]]; then
            problem "$where: the table's command names no file example.EXT: $command"
            return
        fi
        printf '%s\n' "$example" >"$SCRATCH/$file"
    fi
    if [[ -n ${KELV_DOCS_NO_MEMORY_LIMIT:-} && $command == *ulimit* ]]; then
        skipped=$((skipped + 1))
        return
    fi
    examples=$((examples + 1))
    local actual_status=0
    (cd "$SCRATCH" && PATH="$WORK/bin:$PATH" timeout 60 bash -c "$command" </dev/null >/dev/null 2>"$WORK/stderr") ||
        actual_status=$?
    local message
    message=$(grep -a '^\[ERROR\]' "$WORK/stderr" | tail -n 1 | sed -E 's/^\[ERROR\](: \(-?[0-9]+\))? //')
    # The pattern is a glob: its unquoted use below matches, not compares.
    if [[ $actual_status != "$status" ]] || ! [[ $message == $pattern ]]; then
        problem "$where: the example gives another failure than the row"
        printf '  example: %s\n' "${example//$'\n'/ \\n }"
        printf '  row:     status %s, message %s\n' "$status" "$pattern"
        printf '  actual:  status %s, message %s\n' "$actual_status" "$message"
    fi
}

# A row of a table with an example column.
check_example_row() {
    local where=$1 row=$2
    table_cells "$row"
    local example_cell=${cells[$EXAMPLE_COLUMN]:-}
    local status=${cells[$STATUS_COLUMN]:-} message_cell=${cells[$MESSAGE_COLUMN]:-}
    if [[ ! $status =~ ^[0-9]+$ ]]; then
        problem "$where: the row has no exit status: $status"
        return
    fi
    cell_examples "$example_cell"
    if [[ ${#cell_examples[@]} -eq 0 ]]; then
        problem "$where: the row has no example"
        return
    fi
    ROW_STATUSES[$status]=1
    local pattern example
    pattern=$(message_pattern "$message_cell")
    for example in "${cell_examples[@]}"; do
        run_example "$where" "$example" "$status" "$pattern"
    done
}

# The statuses of a summary table against those of the example rows.
check_summary() {
    local name=$1 status
    ((${#SUMMARY_STATUSES[@]})) || return
    for status in "${!SUMMARY_STATUSES[@]}"; do
        [[ -n ${ROW_STATUSES[$status]:-} ]] ||
            problem "$name:${SUMMARY_STATUSES[$status]}: no example row has the status $status"
    done
    for status in "${!ROW_STATUSES[@]}"; do
        [[ -n ${SUMMARY_STATUSES[$status]:-} ]] || problem "$name: the summary table lacks the status $status"
    done
}

# A table's header row: the columns of the failure tables, or none.
table_header() {
    local index meaning=-1
    EXAMPLE_COLUMN=-1 STATUS_COLUMN=-1 MESSAGE_COLUMN=-1 SUMMARY=0
    table_cells "$1"
    for index in "${!cells[@]}"; do
        case ${cells[$index]} in
            example) EXAMPLE_COLUMN=$index ;;
            status) STATUS_COLUMN=$index ;;
            message) MESSAGE_COLUMN=$index ;;
            meaning) meaning=$index ;;
        esac
    done
    ((EXAMPLE_COLUMN < 0 && STATUS_COLUMN >= 0 && meaning >= 0)) && SUMMARY=1
    if ((EXAMPLE_COLUMN >= 0 && (STATUS_COLUMN < 0 || MESSAGE_COLUMN < 0))); then
        problem "$2: a table with examples needs the columns status and message"
        EXAMPLE_COLUMN=-1
    fi
}

# The anchor a heading gets: lower case, without punctuation, blanks as dashes.
heading_anchors() {
    sed -n -E 's/^#+ +//p' "$1" | tr 'A-Z' 'a-z' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

# Every relative link of a document leads to a file, and its anchor to a heading.
check_links() {
    local document=$1 name folder link target anchor
    name=$(basename -- "$document")
    folder=$(dirname -- "$document")
    while IFS= read -r link; do
        target=${link%%#*}
        anchor=""
        [[ $link == *'#'* ]] && anchor=${link#*#}
        [[ -z $target ]] && target=$name
        links=$((links + 1))
        if [[ ! -e $folder/$target ]]; then
            problem "$name: the link $link leads to no file"
        elif [[ -n $anchor ]] && ! heading_anchors "$folder/$target" | grep -qx -- "$anchor"; then
            problem "$name: the link $link leads to no heading"
        fi
    done < <(grep -o -E '\]\([^)]+\)' "$document" | sed -E 's/^\]\((.*)\)$/\1/' | grep -v -E '^[a-z]+:')
}

check_document() {
    local document=$1 name
    name=$(basename -- "$document")
    SCRATCH="$WORK/scratch-${name%.md}"
    mkdir -p "$SCRATCH"
    cp -r -- "$SOURCE/examples" "$SCRATCH/examples"

    local number=0 line in_block=0 fence="" indent="" language="" block="" start=0 started_block=0
    local mark="" path="" pending_mark="" pending_path="" in_table=0
    TABLE_COMMAND=""
    ROW_STATUSES=() SUMMARY_STATUSES=()
    while IFS= read -r line || [[ -n $line ]]; do
        number=$((number + 1))
        if ((in_block)); then
            if [[ $line == "$indent$fence" ]]; then
                in_block=0
                local where="$name:$start"
                if [[ -n $mark ]]; then
                    check_file_block "$where" "$mark" "$path" "$block"
                elif [[ $language =~ ^(c|asm|kasm|kelv)$ ]]; then
                    problem "$where: a $language block without a file or excerpt mark"
                fi
                [[ $language == console ]] && check_console "$where" "$block"
                continue
            fi
            # A block inside a list item is indented like its fence.
            line=${line#"$indent"}
            if ((started_block)); then
                block+=$'\n'"$line"
            else
                block=$line started_block=1
            fi
            continue
        fi
        if [[ $line =~ ^([[:space:]]*)(\`\`\`+)([A-Za-z0-9_-]*)[[:space:]]*$ ]]; then
            in_block=1 indent=${BASH_REMATCH[1]} fence=${BASH_REMATCH[2]} language=${BASH_REMATCH[3]}
            block="" started_block=0 start=$number
            mark=$pending_mark path=$pending_path pending_mark="" pending_path=""
            continue
        fi
        if [[ $line == '|'* ]]; then
            if ((!in_table)); then
                in_table=1
                table_header "$line" "$name:$number"
            elif [[ $line =~ ^\|[-:|[:space:]]+$ ]]; then
                :
            elif ((EXAMPLE_COLUMN >= 0)); then
                check_example_row "$name:$number" "$line"
            elif ((SUMMARY)); then
                table_cells "$line"
                [[ ${cells[$STATUS_COLUMN]} != 0 ]] && SUMMARY_STATUSES[${cells[$STATUS_COLUMN]}]=$number
            fi
            pending_mark="" pending_path=""
            continue
        fi
        in_table=0
        # Each section names its own command for its examples.
        [[ $line == '#'* ]] && TABLE_COMMAND=""
        if [[ $line =~ run\ as\ \`([^\`]+)\` ]]; then
            TABLE_COMMAND=${BASH_REMATCH[1]}
        fi
        if [[ $line =~ ^[[:space:]]*\<!--\ (file|excerpt):\ ([^[:space:]]+)\ --\>$ ]]; then
            pending_mark=${BASH_REMATCH[1]} pending_path=${BASH_REMATCH[2]}
        elif [[ -n ${line//[[:space:]]/} ]]; then
            pending_mark="" pending_path=""
        fi
    done <"$document"
    ((in_block)) && problem "$name:$start: the block is not closed"
    check_summary "$name"
    check_links "$document"
}

for document in "${documents[@]}"; do
    check_document "$document"
done

echo "docs: $commands commands, $examples table examples ($skipped skipped), $files files and $links links checked, $failed failed"
[[ $failed -eq 0 && $commands -gt 0 ]]
