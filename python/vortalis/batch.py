"""vortalis-batch: the statistics of many files on a Dask cluster, for shells
and job scripts.

    vortalis-batch stats PROTOCOL.vtp|GATES.xml FILE... | --list FILES.txt
                   [--channels NAME,...] [--dataset N]
                   [--scheduler tcp://HOST:8786|local] [--workers N] --csv OUT

The table equals vortalis-cli stats's for the same files. Exit status: 0
when every file was read, 1 for a usage error, 2 when a file could not be
read (it is left out of the table and named on standard error)."""

import argparse
import sys
import warnings


class _Parser(argparse.ArgumentParser):
    """Usage errors end with status 1, as vortalis-cli's do."""

    def error(self, message):
        self.print_usage(sys.stderr)
        print(f"{self.prog}: {message}", file=sys.stderr)
        sys.exit(1)


def _parser():
    p = _Parser(prog="vortalis-batch", description="Statistics of many files on a Dask cluster.")
    sub = p.add_subparsers(dest="command", required=True, parser_class=_Parser)
    s = sub.add_parser("stats", help="statistics of every population of every file")
    s.add_argument("gating", metavar="PROTOCOL|GATINGML", help="a protocol file (.vtp) or a Gating-ML file (.xml)")
    s.add_argument("files", metavar="FILE", nargs="*")
    s.add_argument("--list", metavar="FILES.txt", help="a file naming one FILE per line")
    s.add_argument("--channels", metavar="NAME,...", help="the channels measured (display names)")
    s.add_argument("--dataset", type=int, default=0, metavar="N", help="data set number, from 0")
    s.add_argument("--scheduler", default="local", metavar="tcp://HOST:8786|local",
                   help="a running Dask scheduler, or a cluster on this machine (default)")
    s.add_argument("--workers", type=int, metavar="N", help="worker processes of the local cluster (one per core)")
    s.add_argument("--csv", required=True, metavar="OUT", help="where the table goes")
    return p


def _files(args, parser):
    files = list(args.files)
    if args.list:
        try:
            with open(args.list, encoding="utf-8") as f:
                files += [line.rstrip("\r\n") for line in f if line.strip()]
        except OSError as e:
            parser.error(f"--list: {e}")
    if not files:
        parser.error("at least one FILE (or --list FILES.txt) expected")
    return files


def _channels(text, parser):
    if text is None:
        return None
    names = text.split(",")
    if any(not n for n in names):
        parser.error(f'--channels needs names separated by ",", not "{text}"')
    return names


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    files = _files(args, parser)
    channels = _channels(args.channels, parser)
    if args.dataset < 0:
        parser.error("--dataset is a number from 0")
    if args.workers is not None and args.workers < 1:
        parser.error("--workers is at least 1")

    import vortalis
    from vortalis import cohort

    # The core's messages as vortalis-cli prints them: one line each.
    warnings.simplefilter("always", vortalis.VortalisWarning)
    show = warnings.showwarning

    def show_plainly(message, category, *rest):
        if issubclass(category, vortalis.VortalisWarning):
            print(message, file=sys.stderr)
        else:
            show(message, category, *rest)

    warnings.showwarning = show_plainly
    try:
        gating = (vortalis.GatingML if args.gating.lower().endswith(".xml") else vortalis.Protocol)(args.gating)
    except vortalis.FileError as e:
        print(e, file=sys.stderr)
        return 2

    client = None
    if args.scheduler != "local":
        from distributed import Client

        client = Client(args.scheduler)
    try:
        table, failures = cohort.statistics(files, gating, channels=channels, client=client, dataset=args.dataset,
                                            progress=sys.stdout.isatty(), workers=args.workers)
    except ValueError as e:  # a channel no file has
        parser.error(str(e))
    finally:
        if client is not None:
            client.close()
    for message in failures["message"]:
        print(message, file=sys.stderr)
    cohort.write_csv(table, args.csv)
    return 2 if len(failures) else 0


if __name__ == "__main__":
    sys.exit(main())
