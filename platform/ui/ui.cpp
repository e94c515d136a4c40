// Implementation arrives with its work.
