"""pellix job configuration: write a job in Python, dump it to JSON for pellix-run.

    import pellix.config as px
    process = px.Process("PELLIX")
"""
